#include "ssh_host_key.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include "core/small_file.h"

namespace {

constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// The first SSH "string" (a 32-bit length and bytes) of `bytes` at `at`.
QByteArray ssh_string(const QByteArray& bytes, qsizetype at = 0) {
    if (at + 4 > bytes.size()) return {};
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    if (length > quint32(bytes.size() - at - 4)) return {};
    return bytes.mid(at + 4, qsizetype(length));
}

QString type_in_openssh_private_key(const QByteArray& pem) {
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype start = pem.indexOf(begin);
    const qsizetype end = pem.indexOf("-----END OPENSSH PRIVATE KEY-----");
    if (start < 0 || end < start) return {};
    const QByteArray body = QByteArray::fromBase64(pem.mid(start + begin.size(), end - start - begin.size()).simplified().replace(' ', ""));
    // "openssh-key-v1\0", cipher, kdf, kdf options, the number of keys, then the public key.
    const QByteArray magic("openssh-key-v1\0", 15);
    if (!body.startsWith(magic)) return {};
    qsizetype at = magic.size();
    for (int i = 0; i < 3; ++i) at += 4 + ssh_string(body, at).size();
    at += 4;
    return QString::fromLatin1(ssh_string(ssh_string(body, at)));
}

}  // namespace

QString SshHostKey::fingerprint() const {
    QByteArray hash = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (hash.endsWith('=')) hash.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(hash);
}

QString SshHostKey::type() const { return QString::fromLatin1(ssh_string(blob)); }

QString SshHostKey::known_hosts_line(const QString& host, int port) const {
    const QString pattern = port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
    return pattern + QLatin1Char(' ') + type() + QLatin1Char(' ') + QString::fromLatin1(blob.toBase64());
}

QString private_key_type(const QString& path) {
    if (const auto pub = read_small_regular_file(path + QStringLiteral(".pub"), kMaxKeyFileBytes)) {
        const QList<QByteArray> words = pub->simplified().split(' ');
        if (!words.isEmpty() && !words.first().isEmpty()) return QString::fromLatin1(words.first());
    }
    const auto key = read_small_regular_file(path, kMaxKeyFileBytes);
    if (!key) return {};
    if (key->contains("-----BEGIN RSA PRIVATE KEY-----")) return QStringLiteral("ssh-rsa");
    if (key->contains("-----BEGIN EC PRIVATE KEY-----")) return QStringLiteral("ecdsa");
    return type_in_openssh_private_key(*key);
}
