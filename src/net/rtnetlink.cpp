/*
 * Opens a route socket, sends requests to the kernel and reduces a route message to a Route.
 * read_route takes defaults from the fixed header first, then lets the attributes refine them.
 */
#include "net/rtnetlink.h"

#include <sys/socket.h>

namespace rtnetlink {

int open_socket() { return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE); }

bool send_to_kernel(int fd, const nlmsghdr* request) {
    // Zeroed, so nl_pid is 0, which addresses the kernel itself, and no multicast group is set.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, request, request->nlmsg_len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof kernel) >= 0;
}

std::optional<Route> read_route(const nlmsghdr* message) {
    // The length is checked before the rtmsg is touched, as a shorter message would be read past
    // its end.
    if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(message));
    Route route;
    route.family = info->rtm_family;
    route.destination_length = info->rtm_dst_len;
    route.type = info->rtm_type;
    // Stands when RTA_TABLE is absent or too short, since payload_of then leaves it alone.
    route.table = info->rtm_table;
    int first_hop_link = 0;
    for_each_attribute<rtmsg>(message, [&](const rtattr* attribute) {
        switch (attribute->rta_type) {
        case RTA_TABLE:  // the full 32 bits; the header holds the lower eight
            payload_of(attribute, &route.table);
            break;
        case RTA_OIF:
            payload_of(attribute, &route.link);
            break;
        case RTA_PRIORITY:
            payload_of(attribute, &route.priority);
            break;
        case RTA_MULTIPATH:
            if (RTA_PAYLOAD(attribute) >= sizeof(rtnexthop))
                first_hop_link = static_cast<const rtnexthop*>(RTA_DATA(attribute))->rtnh_ifindex;
            break;
        default:
            break;
        }
    });
    // Done after the loop because attributes may come in any order; an interface from RTA_OIF wins
    // over the first next hop's.
    if (route.link == 0) route.link = first_hop_link;
    return route;
}

}  // namespace rtnetlink
