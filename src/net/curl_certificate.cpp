/*
 * Splits each "Name:value" entry of libcurl's certificate information and fills the matching
 * ServerCertificate field, whatever order the entries come in.
 */
#include "net/curl_certificate.h"

namespace {

// "Dec 20 17:29:58 2026 GMT", as OpenSSL prints a certificate's time.
QDateTime certificate_time(const QByteArray& text) {
    // OpenSSL pads a one-digit day with a second space; simplified() makes "Dec  5" into "Dec 5",
    // which the format needs.
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text.simplified()), QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    // The quoted GMT is matched as plain text, so the zone is set here, without shifting the clock
    // reading.
    if (time.isValid()) time.setTimeSpec(Qt::UTC);
    return time;
}

}  // namespace

ServerCertificate certificate_from_certinfo(const QList<QByteArray>& fields) {
    ServerCertificate certificate;
    for (const QByteArray& entry : fields) {
        // Only the first colon separates, so the ones in "17:29:58" stay in the value.
        const qsizetype colon = entry.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = entry.left(colon);
        const QByteArray value = entry.mid(colon + 1);
        if (name == "Subject") certificate.subject = ServerCertificate::plain_text(QString::fromUtf8(value));
        else if (name == "Issuer") certificate.issuer = ServerCertificate::plain_text(QString::fromUtf8(value));
        else if (name == "Start date") certificate.not_before = certificate_time(value);
        else if (name == "Expire date") certificate.not_after = certificate_time(value);
        else if (name == "Cert") certificate.der = ServerCertificate::der_from_pem(value);
    }
    return certificate;
}
