#include "core/local_path.h"

#include <QStringList>

bool is_local_file_path(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.endsWith(u'/') || path.contains(u'\\')) return false;
    const QStringList parts = path.split(u'/');
    if (parts.contains(QStringLiteral(".."))) return false;
    return parts.last() != QStringLiteral(".");
}
