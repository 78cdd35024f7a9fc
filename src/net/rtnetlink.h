#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// What the program asks of the kernel's rtnetlink and reads from its answers: the socket, a
// request sent to the kernel, the messages of a datagram, their attributes and the routes.
namespace rtnetlink {

// A non-blocking rtnetlink socket, closed on exec; -1 with errno when none could be had.
int open_socket();

// Sends a request to the kernel without waiting; false with errno when it could not be sent.
bool send_to_kernel(int fd, const nlmsghdr* request);

// Each whole message of a datagram of `length` bytes.
template <typename Visit>
void for_each_message(const void* datagram, std::size_t length, Visit visit) {
    int left = static_cast<int>(length);
    for (const auto* message = static_cast<const nlmsghdr*>(datagram); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left))
        visit(message);
}

// Each attribute of a message whose fixed part is `Header`; none when the message is too short.
template <typename Header, typename Visit>
void for_each_attribute(const nlmsghdr* message, Visit visit) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(Header))) return;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(Header)));
    const auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(message)) +
                                                            NLMSG_ALIGN(sizeof(Header)));
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) visit(attribute);
}

// The attribute's value; false, leaving `value` as it was, when the attribute is too short.
template <typename Value>
bool payload_of(const rtattr* attribute, Value* value) {
    if (RTA_PAYLOAD(attribute) < sizeof(Value)) return false;
    std::memcpy(value, RTA_DATA(attribute), sizeof(Value));
    return true;
}

// What a route message says of the route.
struct Route {
    unsigned char family = 0;
    unsigned char destination_length = 0;  // in bits: 0 for a default route
    unsigned char type = 0;                 // RTN_UNICAST, RTN_UNREACHABLE, …
    std::uint32_t table = 0;
    // The interface the route leaves by (of a route with several next hops, the first one's);
    // 0 when it names none.
    int link = 0;
    std::uint32_t priority = 0;
};

// The route an RTM_NEWROUTE message describes, from a dump or as the answer to a lookup;
// nothing for another message or one too short.
std::optional<Route> read_route(const nlmsghdr* message);

}  // namespace rtnetlink
