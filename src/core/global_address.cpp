#include "core/global_address.h"

#include "core/ip_address.h"

#include <QStringList>

namespace global_address {
namespace {

bool is_trimmed_away(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

QString without_blank_ends(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_trimmed_away(text[begin])) ++begin;
    while (end > begin && is_trimmed_away(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

struct Range {
    quint32 first;
    int prefix_length;
};

// Blocks no PC's global address can lie in: this network, private, shared (carrier-grade
// NAT), loopback, link-local, multicast and reserved (the broadcast address with them).
// The documentation blocks stay allowed: stand-in services answer with them.
constexpr Range kNeverGlobal[] = {
    {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8}, {0xA9FE0000, 16},
    {0xAC100000, 12}, {0xC0A80000, 16}, {0xE0000000, 4},  {0xF0000000, 4},
};

bool can_be_global(quint32 address) {
    for (const Range& range : kNeverGlobal) {
        const quint32 mask = ~quint32(0) << (32 - range.prefix_length);
        if ((address & mask) == range.first) return false;
    }
    return true;
}

bool is_octet(QStringView part) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
        if (c < u'0' || c > u'9') return false;
    if (part.size() > 1 && part[0] == u'0') return false;
    return part.toInt() <= 255;
}

}  // namespace

std::optional<QString> checked_ipv4(const QString& text) {
    const QString address = without_blank_ends(text);
    const QList<QStringView> parts = QStringView(address).split(u'.');
    if (parts.size() != 4) return std::nullopt;
    quint32 value = 0;
    for (QStringView part : parts) {
        if (!is_octet(part)) return std::nullopt;
        value = value << 8 | quint32(part.toUInt());
    }
    if (!can_be_global(value)) return std::nullopt;
    return address;
}

bool is_global_unicast_ipv6(const quint8* bytes) { return (bytes[0] & 0xE0) == 0x20; }

std::optional<QString> checked_ipv6(const QString& text) {
    // The longest text form, eight groups of four with seven colons, or six groups and a dotted
    // IPv4 tail.
    constexpr qsizetype kLongest = 45;
    const QString address = without_blank_ends(text);
    if (address.isEmpty() || address.size() > kLongest || !address.contains(u':')) return std::nullopt;
    for (QChar c : address) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex && c != u':' && c != u'.') return std::nullopt;
    }
    const IpAddress parsed = IpAddress::from_text(address);
    if (!parsed.is_ipv6() || !is_global_unicast_ipv6(parsed.ipv6().data())) return std::nullopt;
    return parsed.text();
}

}  // namespace global_address
