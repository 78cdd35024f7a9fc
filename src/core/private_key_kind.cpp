#include "core/private_key_kind.h"

#include <QByteArray>
#include <QList>

#include <optional>

#include "core/small_file.h"

namespace {

constexpr qint64 kMaxKeyBytes = 64 * 1024;

// The base64 body between a PEM block's BEGIN and END lines.
QByteArray pem_body(const QByteArray& text) {
    QByteArray body;
    bool inside = false;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("-----BEGIN")) {
            inside = true;
        } else if (trimmed.startsWith("-----END")) {
            break;
        } else if (inside && !trimmed.contains(':')) {
            body += trimmed;
        }
    }
    return QByteArray::fromBase64(body);
}

}  // namespace

PrivateKeyKind private_key_kind(const QString& path) {
    const std::optional<QByteArray> text = read_small_regular_file(path, kMaxKeyBytes);
    if (!text) return PrivateKeyKind::Unknown;
    if (text->contains("-----BEGIN RSA PRIVATE KEY-----")) return PrivateKeyKind::Rsa;
    if (text->contains("-----BEGIN EC PRIVATE KEY-----")) return PrivateKeyKind::Other;
    if (text->contains("-----BEGIN OPENSSH PRIVATE KEY-----")) {
        // The public key at its head is never encrypted: its type name comes first.
        const QByteArray body = pem_body(*text);
        if (!body.startsWith(QByteArray("openssh-key-v1\0", 15))) return PrivateKeyKind::Unknown;
        return body.contains(QByteArray("\0\0\0\x07ssh-rsa", 11)) ? PrivateKeyKind::Rsa : PrivateKeyKind::Other;
    }
    if (text->contains("-----BEGIN PRIVATE KEY-----")) {
        static const QByteArray kRsaEncryption("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 11);
        return pem_body(*text).contains(kRsaEncryption) ? PrivateKeyKind::Rsa : PrivateKeyKind::Other;
    }
    return PrivateKeyKind::Unknown;
}
