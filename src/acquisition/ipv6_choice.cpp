/*
 * Picks one address from a table of links and addresses in a single pass that keeps the lowest
 * rank. is_candidate tests the address alone, so candidate_links can name the links worth reading
 * before any link is known; choose adds the test of the link itself.
 */
#include "acquisition/ipv6_choice.h"

#include <algorithm>
#include <tuple>

#include "acquisition/reply_address.h"
#include "core/ip_address.h"

namespace ipv6_choice {
namespace {

// One of these bits is enough to rule an address out. kTemporary is not among them, since it only
// worsens the rank.
constexpr std::uint32_t kUnusable = kDadFailed | kDeprecated | kTentative;

const Link* link_of(const Table& table, int index, qsizetype* position) {
    for (qsizetype i = 0; i < table.links.size(); ++i) {
        if (table.links[i].index == index) {
            *position = i;
            return &table.links[i];
        }
    }
    return nullptr;
}

}  // namespace

QString address_text(const std::array<std::uint8_t, 16>& bytes) {
    return IpAddress::from_ipv6(bytes).text();
}

std::optional<Chosen> choose(const Table& table) {
    // Smaller is better: (not the default route's link, link position, temporary, address position).
    using Rank = std::tuple<bool, qsizetype, bool, qsizetype>;
    std::optional<Rank> best_rank;
    std::optional<Chosen> best;
    for (qsizetype i = 0; i < table.addresses.size(); ++i) {
        const InterfaceAddress& address = table.addresses[i];
        qsizetype link_position = 0;
        const Link* link = link_of(table, address.link_index, &link_position);
        if (link == nullptr || !link->up || link->loopback || !is_candidate(address)) continue;
        // Tuples compare from the left and false sorts before true. With link 3 as the default
        // route's, its temporary address at (false, 0, true, 4) beats a stable one of link 2 at
        // (true, 1, false, 0). Without a default route the empty optional differs from every
        // index, so the link position decides.
        const Rank rank{table.default_route_link != link->index, link_position, (address.flags & kTemporary) != 0, i};
        if (best_rank && !(rank < *best_rank)) continue;
        best_rank = rank;
        best = Chosen{address_text(address.bytes), link->name};
    }
    return best;
}

bool is_candidate(const InterfaceAddress& address) {
    return (address.flags & kUnusable) == 0 && address.preferred_lifetime != 0 &&
           reply_address::is_global_unicast_ipv6(address.bytes.data());
}

QList<int> candidate_links(const Table& table) {
    QList<int> links;
    const auto holds_one = [&table](int link) {
        return std::any_of(table.addresses.cbegin(), table.addresses.cend(),
                           [link](const InterfaceAddress& a) { return a.link_index == link && is_candidate(a); });
    };
    if (table.default_route_link && holds_one(*table.default_route_link)) links.append(*table.default_route_link);
    // A link with several candidate addresses is listed once, at its first.
    for (const InterfaceAddress& address : table.addresses)
        if (is_candidate(address) && !links.contains(address.link_index)) links.append(address.link_index);
    return links;
}

}  // namespace ipv6_choice
