/*
 * Writes the outcome of an upload as key=value lines and reads such lines back. one_line runs on
 * the free text values in both directions: on writing it keeps a line break inside a value from
 * starting a new line, and on reading it bounds whatever the file holds. The certificate itself
 * travels as base64 with a larger limit of its own.
 */
#include "core/upload_result.h"

#include <QList>

namespace {

constexpr qsizetype kMaxValueLength = 1000;
// A certificate in base64 is longer than any other value.
constexpr qsizetype kMaxCertificateLength = 16 * 1024;

// One line, no control characters, bounded: it is shown to the user as it is.
QString one_line(const QString& text) {
    QString line;
    // Cut first, so the work is bounded too; each control character, line breaks and tabs
    // included, then becomes one blank.
    for (const QChar c : text.left(kMaxValueLength)) line += (c.category() == QChar::Other_Control) ? QChar(u' ') : c;
    return line.trimmed();
}

const char* host_key_word(UploadResult::HostKey key) {
    switch (key) {
    case UploadResult::HostKey::Unknown: return "unknown";
    case UploadResult::HostKey::Changed: return "changed";
    default: return "checked";
    }
}

}  // namespace

QByteArray UploadResult::to_bytes() const {
    QByteArray bytes;
    bytes += QByteArray("outcome=") + (uploaded ? "uploaded" : "failed") + '\n';
    bytes += "reason=" + one_line(reason).toUtf8() + '\n';
    bytes += QByteArray("host_key=") + host_key_word(host_key) + '\n';
    bytes += "fingerprint=" + one_line(fingerprint).toUtf8() + '\n';
    bytes += "known_host=" + one_line(known_host_line).toUtf8() + '\n';
    bytes += "script=" + one_line(QString::fromLatin1(script)).toLatin1() + '\n';
    // Without a certificate these keys are left out, and from_bytes leaves its certificate as
    // constructed.
    if (!certificate.is_null()) {
        // Not passed through one_line, whose 1000 characters could cut it; toBase64 puts in no
        // line breaks.
        bytes += "certificate=" + certificate.der.toBase64() + '\n';
        bytes += "certificate_subject=" + one_line(certificate.subject).toUtf8() + '\n';
        bytes += "certificate_issuer=" + one_line(certificate.issuer).toUtf8() + '\n';
        bytes += "certificate_not_before=" + certificate.not_before.toString(Qt::ISODate).toLatin1() + '\n';
        bytes += "certificate_not_after=" + certificate.not_after.toString(Qt::ISODate).toLatin1() + '\n';
        bytes += QByteArray("certificate_name=") + (certificate.name_matches ? "matches" : "other") + '\n';
    }
    return bytes;
}

UploadResult UploadResult::from_bytes(const QByteArray& bytes) {
    UploadResult result;
    // Lines may come in any order. A missing key keeps its default, an unknown one is ignored, and
    // of a repeated key the last wins.
    for (const QByteArray& line : bytes.split('\n')) {
        // Split at the first equals sign only: later ones, such as base64 padding, belong to the
        // value.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) continue;
        const QByteArray key = line.left(equals);
        const QString value = one_line(QString::fromUtf8(line.mid(equals + 1)));
        // Only the exact word counts as success; "Uploaded" or an empty value means failed.
        if (key == "outcome") result.uploaded = value == QLatin1String("uploaded");
        else if (key == "reason") result.reason = value;
        else if (key == "host_key")
            result.host_key = value == QLatin1String("unknown")   ? HostKey::Unknown
                              : value == QLatin1String("changed") ? HostKey::Changed
                                                                  : HostKey::Checked;
        else if (key == "fingerprint") result.fingerprint = value;
        else if (key == "known_host") result.known_host_line = value;
        else if (key == "script") result.script = value.toLatin1();
        else if (key == "certificate")
            result.certificate.der = QByteArray::fromBase64(line.mid(equals + 1, kMaxCertificateLength).trimmed());
        else if (key == "certificate_subject") result.certificate.subject = value;
        else if (key == "certificate_issuer") result.certificate.issuer = value;
        else if (key == "certificate_not_before") result.certificate.not_before = QDateTime::fromString(value, Qt::ISODate);
        else if (key == "certificate_not_after") result.certificate.not_after = QDateTime::fromString(value, Qt::ISODate);
        else if (key == "certificate_name") result.certificate.name_matches = value == QLatin1String("matches");
    }
    return result;
}
