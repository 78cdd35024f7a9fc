#include "known_hosts_lines.h"

#include <QList>
#include <QtEndian>

#include <optional>

namespace known_hosts_lines {
namespace {

// Below the reader's 4092-byte line buffer.
constexpr qsizetype kMostLineBytes = 4000;
// Below the reader's buffer for one host name.
constexpr qsizetype kMostNameBytes = 250;
constexpr qsizetype kHashBytes = 20;

std::optional<QByteArray> base64(const QByteArray& text) {
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

// Whether the key's Base64 holds a blob that begins with its type's name.
bool key_names_type(const QByteArray& type, const QByteArray& key) {
    const std::optional<QByteArray> blob = base64(key);
    if (!blob || blob->size() < 4) return false;
    const quint32 length = qFromBigEndian<quint32>(blob->constData());
    return length == quint32(type.size()) && blob->mid(4, type.size()) == type;
}

bool hashed_name(const QByteArray& name) {
    const QList<QByteArray> parts = name.mid(3).split('|');
    if (parts.size() != 2) return false;
    const std::optional<QByteArray> salt = base64(parts[0]);
    const std::optional<QByteArray> hash = base64(parts[1]);
    return salt && hash && salt->size() == kHashBytes && hash->size() == kHashBytes;
}

}  // namespace

QByteArray readable(const QByteArray& text) {
    QByteArray out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || fields[0].startsWith('#') || fields[0].startsWith('@')) continue;
        const QByteArray& type = fields[1];
        const QByteArray& key = fields[2];
        if (!key_names_type(type, key)) continue;
        const QList<QByteArray> names =
            fields[0].startsWith("|1|") ? QList<QByteArray>{fields[0]} : fields[0].split(',');
        for (const QByteArray& name : names) {
            if (name.isEmpty() || name.startsWith('!') || name.size() > kMostNameBytes) continue;
            if (name.startsWith("|1|") && !hashed_name(name)) continue;
            const QByteArray entry = name + ' ' + type + ' ' + key + '\n';
            if (entry.size() <= kMostLineBytes) out += entry;
        }
    }
    return out;
}

}  // namespace known_hosts_lines
