/*
 * Judges from the kernel's links and IPv4 default routes whether the system is online, and signals
 * when the verdict changes. watch() subscribes to kernel announcements and asks for the links;
 * their end mark leads to the request for the routes, and the end of those to judge() and
 * report(). An announced change does not edit the lists but has both read anew, or sets stale_ if
 * a dump is running. dump_ tells which dump is under way and sequence_ which answers belong to it;
 * after a failed dump a timer starts over.
 */
#include "acquisition/route_reachability.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// More than any PC's links and routes come to; a dump beyond it is given up.
constexpr qint64 kMostDumpBytes = 4 * 1024 * 1024;
// Read in one go at most, so that a flood of changes never holds up the window.
constexpr int kMostDatagramsAtOnce = 64;
// The kernel sizes a dump's datagrams to the reader's buffer, up to this.
constexpr size_t kBufferBytes = 32 * 1024;
// The pause after a failed dump, so that a lasting failure does not become a busy loop.
constexpr int kRetryMs = 2000;

template <typename Header, typename Visit>
void for_each_attribute(const nlmsghdr* message, Visit visit) {
    // Keeps the unsigned subtraction below from wrapping round on a message shorter than its fixed
    // part.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(Header))) return;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(Header)));
    const auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(message)) +
                                                            NLMSG_ALIGN(sizeof(Header)));
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) visit(attribute);
}

// Copies because attribute data is aligned to four bytes only; on a short payload `value` keeps
// what it held.
template <typename Value>
bool payload_of(const rtattr* attribute, Value* value) {
    if (RTA_PAYLOAD(attribute) < sizeof(Value)) return false;
    std::memcpy(value, RTA_DATA(attribute), sizeof(Value));
    return true;
}

bool is_change(std::uint16_t type) {
    switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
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

// Does nothing once the socket is open. fd_ is set only after every step has succeeded, so a later
// call can try again after a failure.
void RouteReachability::watch() {
    if (fd_ >= 0) return;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return;  // the reachability stays unknown
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    // Subscribed before the first dump is sent, so a change that happens during the dump is
    // announced too.
    own.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) < 0) {
        ::close(fd);
        return;
    }
    socklen_t length = sizeof own;
    // bind() was given port id 0, so the kernel chose one. take() needs it to tell answers to this
    // socket from announcements.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) < 0) {
        ::close(fd);
        return;
    }
    port_id_ = own.nl_pid;
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RouteReachability::readable);
    request(Dump::Links);
}

// Sends one request and returns; the answer comes in later through readable(). The list to be
// filled is emptied first, so entries of an earlier reading do not mix in.
void RouteReachability::request(Dump dump) {
    struct {
        nlmsghdr head;
        union {
            ifinfomsg link;
            rtmsg route;
        } body;
    } message{};
    message.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.head.nlmsg_seq = ++sequence_;
    if (dump == Dump::Links) {
        message.head.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        message.head.nlmsg_type = RTM_GETLINK;
        message.body.link.ifi_family = AF_UNSPEC;
        links_.clear();
    } else {
        message.head.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        message.head.nlmsg_type = RTM_GETROUTE;
        message.body.route.rtm_family = AF_INET;
        routes_.clear();
    }
    // The byte bound covers links and routes together, so the count starts afresh only with the
    // links.
    if (dump == Dump::Links) dumped_bytes_ = 0;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &message, message.head.nlmsg_len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        dump_failed();
        return;
    }
    // Set only once the request is out; until then a failure leaves no dump marked as running.
    dump_ = dump;
}

// During a dump the wish is only noted: ten changes announced meanwhile cost one further reading,
// not ten.
void RouteReachability::read_again() {
    if (fd_ < 0) return;
    if (dump_ != Dump::None) {
        stale_ = true;
        return;
    }
    // The reading that starts here takes the place of a retry still waiting.
    retry_.stop();
    stale_ = false;
    request(Dump::Links);
}

// Gives up the reading without a verdict, so the last reported state stands until a later one
// completes.
void RouteReachability::dump_failed() {
    dump_ = Dump::None;
    ++sequence_;  // whatever is left of it is not taken
    retry_.start();
}

// Stops when the socket is empty or the count is used up. In the second case the socket is still
// readable, so the notifier fires again after other events have had their turn.
void RouteReachability::readable() {
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (int i = 0; i < kMostDatagramsAtOnce && fd_ >= 0; ++i) {
        sockaddr_nl from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC makes recvfrom() return the full length of the datagram even when the buffer
        // was too small, which is how the check below notices a cut.
        const ssize_t length = ::recvfrom(fd_, buffer.get(), kBufferBytes, MSG_DONTWAIT | MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (length < 0 && errno == ENOBUFS) {
            // Changes were lost: what is lost of a dump spoils it, and the tables are read anew.
            if (dump_ != Dump::None) dump_failed();
            // dump_failed() has cleared dump_, so this starts a new reading at once and stops the
            // retry timer just set.
            read_again();
            continue;
        }
        if (length < 0) {
            dump_failed();
            return;
        }
        if (from.nl_pid != 0) continue;  // not the kernel
        if (static_cast<size_t>(length) > kBufferBytes) {
            // Cut off: a dump it belonged to is incomplete.
            if (dump_ != Dump::None) dump_failed();
            read_again();
            continue;
        }
        if (dump_ != Dump::None) {
            // Counts every kernel datagram that arrives during a dump, announcements included.
            dumped_bytes_ += length;
            if (dumped_bytes_ > kMostDumpBytes) {
                dump_failed();
                continue;
            }
        }
        int left = static_cast<int>(length);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.get()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left))
            take(message);
    }
}

// Sorts messages by port id: ours with the current sequence number belongs to the running dump,
// while another port id means an announcement, of which only the type matters.
void RouteReachability::take(const nlmsghdr* message) {
    if (message->nlmsg_pid == port_id_ && message->nlmsg_seq != sequence_) return;  // what is left of a dump given up
    if (message->nlmsg_pid != port_id_) {
        // A change the kernel announces; one somebody asked for carries their number.
        if (is_change(message->nlmsg_type)) read_again();
        return;
    }
    if (dump_ == Dump::None) return;
    switch (message->nlmsg_type) {
    case NLMSG_DONE:
        // The links must be complete before the routes are asked for, as judge() needs both lists
        // from one reading.
        if (dump_ == Dump::Links) {
            request(Dump::Routes);
            return;
        }
        // Cleared before read_again(), which would otherwise only set stale_ again and start
        // nothing.
        dump_ = Dump::None;
        report(judge(links_, routes_));
        if (stale_) read_again();
        return;
    case NLMSG_ERROR:
        dump_failed();
        return;
    case RTM_NEWLINK: {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        // Usable takes both flags: an interface that is switched on but has its cable pulled is up
        // yet not running.
        links_.append({info->ifi_index, (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_RUNNING) != 0});
        return;
    }
    case RTM_NEWROUTE: {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(message));
        // Only IPv4 unicast routes with a destination length of 0, that is, default routes, count.
        if (info->rtm_family != AF_INET || info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST) return;
        std::uint32_t table = info->rtm_table;
        DefaultRoute route;
        for_each_attribute<rtmsg>(message, [&](const rtattr* attribute) {
            switch (attribute->rta_type) {
            case RTA_TABLE:
                payload_of(attribute, &table);
                break;
            case RTA_OIF:
                payload_of(attribute, &route.link);
                break;
            case RTA_MULTIPATH:  // the first next hop's link
                if (route.link == 0 && RTA_PAYLOAD(attribute) >= sizeof(rtnexthop))
                    route.link = static_cast<const rtnexthop*>(RTA_DATA(attribute))->rtnh_ifindex;
                break;
            default:
                break;
            }
        });
        // Checked after all attributes are read, since RTA_TABLE can replace the eight-bit table
        // number of the header. A route without a link cannot be matched and is left out.
        if (table == RT_TABLE_MAIN && route.link != 0) routes_.append(route);
        return;
    }
    default:
        return;
    }
}

// One default route over a usable link is enough. With link 2 usable and link 3 not, a route over
// 3 alone gives Disconnected, and a second one over 2 makes it Online. Without routes the answer
// is Disconnected.
ReachabilitySource::Reachability RouteReachability::judge(const QList<Link>& links, const QList<DefaultRoute>& routes) {
    for (const DefaultRoute& route : routes)
        for (const Link& link : links)
            if (link.index == route.link && link.usable) return Reachability::Online;
    return Reachability::Disconnected;
}

// Readings that end in the same verdict stay silent. The new state is stored before the signal, so
// a report made while slots run is compared with it.
void RouteReachability::report(Reachability reachability) {
    if (reachability == reachability_) return;
    reachability_ = reachability;
    Q_EMIT reachability_changed(reachability);
}
