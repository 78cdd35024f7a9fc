#include "app/ddns_wiring.h"

#include <QDir>

#include "core/small_file.h"

namespace ddns_wiring {

namespace {
constexpr qint64 kMaxConfBytes = 1024 * 1024;
}

QList<IniSection> read_conf_sections(const QString& data_dir) {
    QList<IniSection> sections;
    const std::optional<QByteArray> bytes =
        read_small_regular_file(QDir(data_dir).filePath(QStringLiteral("adrio.conf")), kMaxConfBytes);
    if (!bytes) return sections;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.append({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (sections.isEmpty() || equals <= 0) continue;
        sections.last().second.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return sections;
}

DdnsConfig load_config(const QString& data_dir) { return ddns_config::parse(read_conf_sections(data_dir)); }

}  // namespace ddns_wiring
