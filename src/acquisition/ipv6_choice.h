#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// What the kernel reports of the PC's interfaces and IPv6 addresses, and the rule that picks
// the one global address the program follows.
namespace ipv6_choice {

// Address flags as rtnetlink reports them (IFA_F_*).
inline constexpr std::uint32_t kTemporary = 0x01;
inline constexpr std::uint32_t kDadFailed = 0x08;
inline constexpr std::uint32_t kDeprecated = 0x20;
inline constexpr std::uint32_t kTentative = 0x40;
// A preferred lifetime without end.
inline constexpr std::uint32_t kForever = 0xFFFFFFFF;

struct Link {
    int index = 0;
    QString name;
    bool up = false;
    bool loopback = false;
};

struct InterfaceAddress {
    int link_index = 0;
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t flags = 0;
    std::uint32_t preferred_lifetime = kForever;  // seconds
};

struct Table {
    QList<Link> links;                  // in the order the choice ranks them
    QList<InterfaceAddress> addresses;  // in the order the kernel listed them
    std::optional<int> default_route_link;  // the link the default IPv6 route leaves by
};

struct Chosen {
    QString address;    // canonical text
    QString interface;  // the link's name
};

// Usable: a global unicast address (2000::/3) of a link that is up and not loopback, neither
// tentative, failed in duplicate detection, deprecated, nor with a preferred lifetime of 0.
// Of those, the default route's link comes first, then the links in their order; on a link a
// stable address before a temporary one, then the kernel's order.
std::optional<Chosen> choose(const Table& table);

// Whether the address could be chosen if its link is usable.
bool is_candidate(const InterfaceAddress& address);
// The links that hold a candidate address, in the order the choice ranks them: the default
// route's link, then the others in the order of their first address. Only these need be read,
// and only up to the first that is up and not loopback.
QList<int> candidate_links(const Table& table);

QString address_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace ipv6_choice
