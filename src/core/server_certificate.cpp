#include "core/server_certificate.h"

#include <QCryptographicHash>

namespace {

const QByteArray kBegin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
const QByteArray kEnd = QByteArrayLiteral("-----END CERTIFICATE-----");

}  // namespace

QString ServerCertificate::sha256_fingerprint() const {
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper();
    return QString::fromLatin1(hex);
}

QByteArray ServerCertificate::pem() const {
    const QByteArray base64 = der.toBase64();
    QByteArray text = kBegin + '\n';
    for (qsizetype at = 0; at < base64.size(); at += 64) text += base64.mid(at, 64) + '\n';
    return text + kEnd + '\n';
}

bool ServerCertificate::valid_at(const QDateTime& now) const {
    return (!not_before.isValid() || not_before <= now) && (!not_after.isValid() || now <= not_after);
}

QByteArray ServerCertificate::der_from_pem(const QByteArray& pem) {
    const qsizetype begin = pem.indexOf(kBegin);
    if (begin < 0) return {};
    const qsizetype body = begin + kBegin.size();
    const qsizetype end = pem.indexOf(kEnd, body);
    if (end < 0) return {};
    const auto decoded = QByteArray::fromBase64Encoding(pem.mid(body, end - body).simplified().replace(' ', QByteArray()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString ServerCertificate::plain_text(const QString& text) {
    constexpr qsizetype kMaxShown = 200;
    QString line = text.left(kMaxShown * 2);
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    line = line.simplified();
    if (line.size() > kMaxShown) line.truncate(line.at(kMaxShown - 1).isHighSurrogate() ? kMaxShown - 1 : kMaxShown);
    return line;
}
