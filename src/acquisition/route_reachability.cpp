#include "acquisition/route_reachability.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "net/rtnetlink.h"

namespace {

// The address whose route is looked up: a root name server's, as any address out on the
// internet would do.
constexpr const char* kAddressOutThere = "198.41.0.4";
// Read in one go at most, so that a flood of changes never holds up the window.
constexpr int kMostDatagramsAtOnce = 64;
// More than one answer (a route, a link) comes to; a longer datagram is cut off and given up.
constexpr size_t kBufferBytes = 32 * 1024;
// The pause after a failed dump, so that a lasting failure does not become a busy loop.
constexpr int kRetryMs = 2000;

bool is_change(std::uint16_t type) {
    switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
    case RTM_NEWRULE:
    case RTM_DELRULE:
    case RTM_NEWNEXTHOP:
    case RTM_DELNEXTHOP:
        return true;
    default:
        return false;
    }
}

}  // namespace

RouteReachability::RouteReachability(QObject* parent) : ReachabilitySource(parent), retry_(this) {
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &RouteReachability::read_again);
}

RouteReachability::~RouteReachability() {
    if (fd_ >= 0) ::close(fd_);
}

void RouteReachability::watch() {
    if (fd_ >= 0) return;
    const int fd = rtnetlink::open_socket();
    if (fd < 0) return;  // the reachability stays unknown
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    own.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) < 0) {
        ::close(fd);
        return;
    }
    // Nexthop objects have a group beyond the bind's 32 (on kernels without them, none).
    const int nexthops = RTNLGRP_NEXTHOP;
    ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &nexthops, sizeof nexthops);
    socklen_t length = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) < 0) {
        ::close(fd);
        return;
    }
    port_id_ = own.nl_pid;
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RouteReachability::readable);
    ask_route();
}

void RouteReachability::ask_route() {
    struct {
        nlmsghdr head;
        rtmsg route;
        rtattr destination_head;
        in_addr destination;
    } message{};
    message.head.nlmsg_len = sizeof message;
    message.head.nlmsg_type = RTM_GETROUTE;
    message.route.rtm_family = AF_INET;
    message.route.rtm_dst_len = 32;
    message.destination_head.rta_type = RTA_DST;
    message.destination_head.rta_len = RTA_LENGTH(sizeof(in_addr));
    ::inet_pton(AF_INET, kAddressOutThere, &message.destination);
    static_assert(sizeof message == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(in_addr)));
    send(&message.head, Question::Route);
}

void RouteReachability::ask_link(int index) {
    struct {
        nlmsghdr head;
        ifinfomsg link;
    } message{};
    message.head.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    message.head.nlmsg_type = RTM_GETLINK;
    message.link.ifi_family = AF_UNSPEC;
    message.link.ifi_index = index;
    send(&message.head, Question::Link);
}

void RouteReachability::send(nlmsghdr* head, Question question) {
    head->nlmsg_flags = NLM_F_REQUEST;
    head->nlmsg_seq = ++sequence_;
    if (!rtnetlink::send_to_kernel(fd_, head)) {
        question_failed();
        return;
    }
    question_ = question;
}

void RouteReachability::read_again() {
    if (fd_ < 0) return;
    if (question_ != Question::None) {
        stale_ = true;
        return;
    }
    retry_.stop();
    stale_ = false;
    ask_route();
}

void RouteReachability::question_failed() {
    question_ = Question::None;
    ++sequence_;  // a late answer is not taken
    retry_.start();
}

void RouteReachability::readable() {
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (int i = 0; i < kMostDatagramsAtOnce && fd_ >= 0; ++i) {
        sockaddr_nl from{};
        socklen_t from_length = sizeof from;
        const ssize_t length = ::recvfrom(fd_, buffer.get(), kBufferBytes, MSG_DONTWAIT | MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (length < 0 && errno == ENOBUFS) {
            // Changes were lost, perhaps the answer too: ask anew.
            if (question_ != Question::None) question_failed();
            read_again();
            continue;
        }
        if (length < 0) {
            question_failed();
            return;
        }
        if (from.nl_pid != 0) continue;  // not the kernel
        if (static_cast<size_t>(length) > kBufferBytes) {
            // Cut off: an answer it held is lost.
            if (question_ != Question::None) question_failed();
            read_again();
            continue;
        }
        rtnetlink::for_each_message(buffer.get(), static_cast<size_t>(length),
                                    [this](const nlmsghdr* message) { take(message); });
    }
}

void RouteReachability::take(const nlmsghdr* message) {
    if (message->nlmsg_pid == port_id_ && message->nlmsg_seq != sequence_) return;  // a question given up
    if (message->nlmsg_pid != port_id_) {
        // A change the kernel announces; one somebody asked for carries their number.
        if (is_change(message->nlmsg_type)) read_again();
        return;
    }
    if (question_ == Question::None) return;
    switch (message->nlmsg_type) {
    case NLMSG_ERROR:
        // No route out (none at all, unreachable, prohibited, a black hole), or the link is gone.
        answered(Reachability::Disconnected);
        return;
    case RTM_NEWROUTE: {
        if (question_ != Question::Route) return;
        const std::optional<rtnetlink::Route> route = rtnetlink::read_route(message);
        if (!route) return;
        question_ = Question::None;
        if (route->type != RTN_UNICAST || route->link == 0) {
            answered(Reachability::Disconnected);
            return;
        }
        ask_link(route->link);
        return;
    }
    case RTM_NEWLINK: {
        if (question_ != Question::Link || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        const bool usable = (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_RUNNING) != 0;
        answered(usable ? Reachability::Online : Reachability::Disconnected);
        return;
    }
    default:
        return;
    }
}

void RouteReachability::answered(Reachability reachability) {
    question_ = Question::None;
    report(reachability);
    if (stale_) read_again();
}

// Readings that end in the same verdict stay silent. The new state is stored before the signal, so
// a report made while slots run is compared with it.
void RouteReachability::report(Reachability reachability) {
    if (reachability == reachability_) return;
    reachability_ = reachability;
    Q_EMIT reachability_changed(reachability);
}
