#include "acquisition/reply_address.h"

#include <QStringList>

namespace reply_address {
namespace {

// A missing key gives an empty string, which checked_ipv4() refuses. A CR at the end of the line
// is left for it to trim.
QString trace_value(const QString& body, const QString& key) {
    const QString prefix = key + u'=';
    for (QStringView line : QStringView(body).split(u'\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).toString();
    return QString();
}

}  // namespace

std::optional<QString> from_payload(ServiceKind kind, const QString& payload) {
    if (kind == ServiceKind::Trace) return checked_ipv4(trace_value(payload, QStringLiteral("ip")));
    return checked_ipv4(payload);
}

}  // namespace reply_address
