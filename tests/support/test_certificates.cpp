/*
 * Drives the openssl command to make keys and certificates on disk, then loads them into the
 * struct. The lambdas in make() share the folder and the error text. Extension files come first,
 * then the authorities, the server key with its request, and at last the certificates made from
 * them; each step reads what earlier ones wrote, so the order matters. The public fields other
 * than `error` are filled only after every command has succeeded.
 */
#include "support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Used for the authorities and the server key alike. With -nodes the private key is stored
// unencrypted, so neither openssl nor QSslKey needs a passphrase.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// An unreadable file gives an empty array, from which Qt builds a null certificate or key.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

bool TestCertificates::make(const QString& dir) {
    const QDir folder(dir);
    const auto path = [&folder](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
    const auto openssl = [this](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        // A command that cannot start, runs over 60 seconds, crashes or returns nonzero counts as
        // failed.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        // The callers stop at the first failure, so this text stays that of the command that
        // failed.
        error = QStringLiteral("openssl ") + arguments.join(u' ') + QStringLiteral(": ") +
                QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    };
    // With -x509, req writes a self-signed certificate instead of a request. CA:TRUE and
    // keyCertSign are what let a verifier accept it as the issuer of others.
    const auto make_authority = [&](const char* name, const char* key, const char* pem) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                       QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=") + QString::fromLatin1(name), QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                                   path(key), QStringLiteral("-out"), path(pem)});
    };
    // Each certificate comes from the same server.csr and so has the same key and subject; issuer,
    // lifetime, serial and extensions are what vary. Passing the serial by hand spares openssl a
    // serial file beside the authority.
    const auto sign = [&](const char* ca, const char* ca_key, const char* days, const char* serial, const char* pem,
                          const char* extensions = "server.ext") {
        return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                        QStringLiteral("-CA"), path(ca), QStringLiteral("-CAkey"), path(ca_key),
                        QStringLiteral("-set_serial"), QString::fromLatin1(serial), QStringLiteral("-days"),
                        QString::fromLatin1(days), QStringLiteral("-extfile"), path(extensions),
                        QStringLiteral("-out"), path(pem)});
    };
    const auto write_extensions = [&](const char* name, const QByteArray& subject_names) {
        QFile ext(path(name));
        return ext.open(QIODevice::WriteOnly) &&
               ext.write("subjectAltName=" + subject_names +
                         "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") > 0;
    };

    // Takes the existing server.key through -key rather than making a new one, so it must run
    // after the request that creates that file. No authority is involved: the certificate is its
    // own issuer.
    const auto self_sign = [&](const char* name, const QByteArray& subject_names, const char* pem) {
        return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), path("server.key"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=") + QString::fromLatin1(name), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=") + QString::fromLatin1(subject_names), QStringLiteral("-out"),
                        path(pem)});
    };

    if (!write_extensions("server.ext", "IP:127.0.0.1") || !write_extensions("named.ext", QByteArray("DNS:") + kNamedHost))
        return false;
    // The && chain runs strictly left to right and stops at the first failure. server.key and
    // server.csr must exist before the first sign(), and each authority before it signs.
    const bool made =
        make_authority("Adrio Test CA", "ca.key", "ca.pem") &&
        make_authority("Somebody Else CA", "other.key", "other.pem") &&
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + kEcKey +
                QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                            path("server.key"), QStringLiteral("-out"), path("server.csr")}) &&
        sign("ca.pem", "ca.key", "2", "1", "valid.pem") &&
        // A negative lifetime ends the certificate before it begins: expired on arrival.
        sign("ca.pem", "ca.key", "-1", "2", "expired.pem") && sign("other.pem", "other.key", "2", "3", "foreign.pem") &&
        sign("ca.pem", "ca.key", "2", "4", "named.pem", "named.ext") &&
        self_sign("127.0.0.1", "IP:127.0.0.1", "self_signed.pem") &&
        self_sign(kOtherHost, QByteArray("DNS:") + kOtherHost, "misnamed.pem");
    if (!made) return false;

    authority = QSslCertificate(read_all(path("ca.pem")));
    // The type has to be given because QSslKey does not work it out from the data; Ec matches the
    // curve key asked for in kEcKey.
    const QSslKey key(read_all(path("server.key")), QSsl::Ec);
    valid = {QSslCertificate(read_all(path("valid.pem"))), key};
    expired = {QSslCertificate(read_all(path("expired.pem"))), key};
    foreign = {QSslCertificate(read_all(path("foreign.pem"))), key};
    named = {QSslCertificate(read_all(path("named.pem"))), key};
    self_signed = {QSslCertificate(read_all(path("self_signed.pem"))), key};
    misnamed = {QSslCertificate(read_all(path("misnamed.pem"))), key};
    // Paths to the same PEM files, for users that take a file rather than a Qt object.
    authority_file = path("ca.pem");
    key_file = path("server.key");
    valid_file = path("valid.pem");
    named_file = path("named.pem");
    foreign_file = path("foreign.pem");
    self_signed_file = path("self_signed.pem");
    misnamed_file = path("misnamed.pem");
    // Parsing failures show up as null objects, not as errors, so the authority, the shared key
    // and the main certificate are checked here.
    return !authority.isNull() && !key.isNull() && !valid.certificate.isNull();
}
