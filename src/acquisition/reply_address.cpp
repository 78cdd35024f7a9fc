#include "acquisition/reply_address.h"

#include <QStringList>

namespace reply_address {
namespace {

bool is_trimmed_away(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

QString without_blank_ends(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_trimmed_away(text[begin])) ++begin;
    while (end > begin && is_trimmed_away(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

bool is_octet(QStringView part) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
        if (c < u'0' || c > u'9') return false;
    if (part.size() > 1 && part[0] == u'0') return false;
    return part.toInt() <= 255;
}

QString trace_value(const QString& body, const QString& key) {
    const QString prefix = key + u'=';
    for (QStringView line : QStringView(body).split(u'\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).toString();
    return QString();
}

}  // namespace

std::optional<QString> checked_ipv4(const QString& text) {
    const QString address = without_blank_ends(text);
    const QList<QStringView> parts = QStringView(address).split(u'.');
    if (parts.size() != 4) return std::nullopt;
    for (QStringView part : parts)
        if (!is_octet(part)) return std::nullopt;
    return address;
}

std::optional<QString> from_payload(ServiceKind kind, const QString& payload) {
    if (kind == ServiceKind::Trace) return checked_ipv4(trace_value(payload, QStringLiteral("ip")));
    return checked_ipv4(payload);
}

}  // namespace reply_address
