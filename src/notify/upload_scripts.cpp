/*
 * Generates the texts for an upload: the command script for the FTP helper and the shell script
 * that starts the helper with it. The longer start_script builds on the shorter one and adds
 * options taken from the upload settings.
 */
#include "notify/upload_scripts.h"

#include <QFile>

#include <QDir>

#include "core/extended_settings.h"
#include "core/settings.h"

namespace upload_scripts {

QString ftp_script_text(const Settings& s) { return ftp_script_text(s, s.ftp_pw); }

// The user name and password are bare lines right after "open", so their order matters; the
// transfer type and folder are set before "put".
QString ftp_script_text(const Settings& s, const QString& password) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("open ") + s.ftp_ip + crlf + s.ftp_id + crlf + password + crlf +
           QStringLiteral("Type ascii") + crlf + QStringLiteral("cd ") + s.ftp_dir + crlf +
           QStringLiteral("put ") + s.ftp_file + crlf + QStringLiteral("bye ") + crlf;
}

// Inside double quotes the shell still interprets these four characters, so each gets a backslash:
// a$b becomes "a\$b". Blanks need none.
QByteArray shell_quoted(const QByteArray& bytes) {
    QByteArray quoted = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '$' || c == '`' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

QByteArray start_script(const QString& data_dir, const QString& helper, const QString& script) {
    return "cd " + shell_quoted(QFile::encodeName(data_dir)) + '\n' + shell_quoted(QFile::encodeName(helper)) +
           " -s:" + shell_quoted(QFile::encodeName(script)) + '\n';
}

namespace {

// Returns null for any other protocol, and the caller then leaves out --protocol.
const char* protocol_option(UploadProtocol protocol) {
    switch (protocol) {
    case UploadProtocol::FtpPlain: return "ftp-plain";
    case UploadProtocol::Ftps: return "ftps";
    case UploadProtocol::FtpsImplicit: return "ftps-implicit";
    case UploadProtocol::Sftp: return "sftp";
    default: return nullptr;
    }
}

QByteArray path_option(const char* name, const QString& path) {
    return QByteArray(" ") + name + shell_quoted(QFile::encodeName(path));
}

}  // namespace

QByteArray start_script(const QString& data_dir, const QString& helper, const QString& script,
                        const UploadExtras& extras, const QString& trusted_certificates) {
    QByteArray options;
    if (const char* protocol = protocol_option(extras.protocol)) options += QByteArray(" --protocol=") + protocol;
    // A port outside 1 to 65535, such as 0, adds no option.
    if (extras.port > 0 && extras.port <= 65535) options += " --port=" + QByteArray::number(extras.port);
    const bool sftp = extras.protocol == UploadProtocol::Sftp;
    if (sftp && !extras.key_file.isEmpty()) options += path_option("--key-file=", extras.key_file);
    if (!sftp && !extras.ca_file.isEmpty()) options += path_option("--ca-file=", extras.ca_file);
    // SFTP gets the known-hosts file whether or not a key file is set; the certificate options go
    // only to the other protocols.
    if (sftp) options += path_option("--known-hosts=", QDir(data_dir).filePath(kKnownHostsName));
    if (tls_requirement(extras.protocol) != TlsRequirement::Never && !sftp && !trusted_certificates.isEmpty())
        options += path_option("--trusted-certificates=", trusted_certificates);
    QByteArray bytes = start_script(data_dir, helper, script);
    // The short script ends in a line feed, so size() - 1 is the spot just before it. Appended
    // after it, the options would become a shell command of their own instead of arguments to the
    // helper.
    bytes.insert(bytes.size() - 1, options);
    return bytes;
}

}  // namespace upload_scripts
