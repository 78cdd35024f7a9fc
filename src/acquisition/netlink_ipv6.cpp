#include "acquisition/netlink_ipv6.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <linux/if_addr.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "net/rtnetlink.h"

namespace netlink_ipv6 {
namespace {

// More than any PC's addresses or routes come to; a dump beyond it is refused. Each dump is
// bounded on its own.
constexpr qsizetype kMostBytes = 4 * 1024 * 1024;
// One receive of a dump: the kernel packs up to 32 KiB into each when the buffer takes it.
constexpr std::size_t kBufferBytes = 32 * 1024;

class Socket {
public:
    Socket() : fd_(rtnetlink::open_socket()) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads errno, so call it straight after the failing call, before another call can overwrite the
// value.
QString system_error(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Asks the kernel, handing each message of the answer to `take`: a whole dump, or the one
// answer to a question about one object. Empty on success, otherwise why not.
class Asker {
public:
    Asker(const Socket& socket, const QElapsedTimer& clock, int time_limit_ms)
        : socket_(socket), clock_(clock), time_limit_ms_(time_limit_ms),
          buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

    template <typename Header>
    QString dump(int type, const Header& header, const std::function<void(const nlmsghdr*)>& take) {
        return ask(type, header, NLM_F_DUMP, take);
    }
    template <typename Header>
    QString one(int type, const Header& header, const std::function<void(const nlmsghdr*)>& take) {
        return ask(type, header, 0, take);
    }
    // The kernel's error number of the last failed question, 0 when it did not answer with one.
    int kernel_error() const { return kernel_error_; }

private:
    template <typename Header>
    QString ask(int type, const Header& header, std::uint16_t flags, const std::function<void(const nlmsghdr*)>& take) {
        struct {
            nlmsghdr head;
            Header body;
        } request{};
        request.head.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
        request.head.nlmsg_type = static_cast<std::uint16_t>(type);
        request.head.nlmsg_flags = NLM_F_REQUEST | flags;
        request.head.nlmsg_seq = ++sequence_;
        request.body = header;
        kernel_error_ = 0;
        read_ = 0;
        if (!rtnetlink::send_to_kernel(socket_.fd(), &request.head)) return system_error("sendto");
        return receive(take, (flags & NLM_F_DUMP) != 0);
    }

    QString receive(const std::function<void(const nlmsghdr*)>& take, bool dump) {
        char* const buffer = buffer_.get();
        for (;;) {
            // The limit is on waiting for the kernel: what it has answered already is read even
            // when this thread was kept from running past the limit (a busy machine).
            const qint64 left = std::max<qint64>(time_limit_ms_ - clock_.elapsed(), 0);
            pollfd wait{socket_.fd(), POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return system_error("poll");
            if (ready == 0) {
                if (left == 0) return QStringLiteral("カーネルの応答が時間内に揃いません");
                continue;
            }
            sockaddr_nl from{};
            socklen_t from_length = sizeof from;
            const ssize_t length = ::recvfrom(socket_.fd(), buffer, kBufferBytes, MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&from), &from_length);
            if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (length < 0) return system_error("recvfrom");
            if (from.nl_pid != 0) continue;  // not the kernel
            read_ += length;
            if (read_ > kMostBytes) return QStringLiteral("カーネルの応答が大きすぎます");
            int left_bytes = static_cast<int>(length);
            for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, left_bytes);
                 message = NLMSG_NEXT(message, left_bytes)) {
                if (message->nlmsg_seq != sequence_) continue;
                if (message->nlmsg_type == NLMSG_DONE) return QString();
                if (message->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)) || error->error == 0) continue;
                    kernel_error_ = -error->error;
                    errno = kernel_error_;
                    return system_error("rtnetlink");
                }
                take(message);
                if (!dump) return QString();
            }
        }
    }

    const Socket& socket_;
    const QElapsedTimer& clock_;
    int time_limit_ms_;
    std::uint32_t sequence_ = 0;
    qint64 read_ = 0;
    int kernel_error_ = 0;
    // Held for one reading only: a buffer of each thread's own would cost every thread of the
    // program its pages, read or not. The heap's alignment suits nlmsghdr.
    std::unique_ptr<char[]> buffer_;
};

using rtnetlink::for_each_attribute;
using rtnetlink::payload_of;

void take_link(const nlmsghdr* message, std::optional<ipv6_choice::Link>& taken) {
    if (message->nlmsg_type != RTM_NEWLINK || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    ipv6_choice::Link link;
    link.index = info->ifi_index;
    link.up = (info->ifi_flags & IFF_UP) != 0;
    link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
    for_each_attribute<ifinfomsg>(message, [&link](const rtattr* attribute) {
        if (attribute->rta_type != IFLA_IFNAME) return;
        const char* name = static_cast<const char*>(RTA_DATA(attribute));
        link.name = QString::fromLocal8Bit(name, static_cast<qsizetype>(strnlen(name, RTA_PAYLOAD(attribute))));
    });
    taken = link;
}

void take_address(const nlmsghdr* message, ipv6_choice::Table& table) {
    if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
    if (info->ifa_family != AF_INET6) return;
    ipv6_choice::InterfaceAddress address;
    address.link_index = static_cast<int>(info->ifa_index);
    // A first value from the header; an IFA_FLAGS attribute, if there is one, replaces it.
    address.flags = info->ifa_flags;
    bool have_local = false;
    bool have_address = false;
    for_each_attribute<ifaddrmsg>(message, [&](const rtattr* attribute) {
        switch (attribute->rta_type) {
        case IFA_LOCAL:  // on a point-to-point link, the own end; IFA_ADDRESS is then the peer's
            have_local = payload_of(attribute, &address.bytes);
            break;
        case IFA_ADDRESS:
            // The result does not depend on the attribute order: a local address seen first is
            // kept, and one seen later overwrites the bytes stored here.
            if (!have_local) have_address = payload_of(attribute, &address.bytes);
            break;
        case IFA_FLAGS:  // the full 32 bits; the header holds the lower eight
            payload_of(attribute, &address.flags);
            break;
        case IFA_CACHEINFO: {
            ifa_cacheinfo lifetimes{};
            if (payload_of(attribute, &lifetimes)) address.preferred_lifetime = lifetimes.ifa_prefered;
            break;
        }
        default:
            break;
        }
    });
    // A message that yielded neither address is dropped, so no entry goes in with unfilled bytes.
    if (have_local || have_address) table.addresses.append(address);
}

// The default route of the main table with the lowest metric.
void take_route(const nlmsghdr* message, std::optional<rtnetlink::Route>& best) {
    const std::optional<rtnetlink::Route> route = rtnetlink::read_route(message);
    if (!route || route->family != AF_INET6 || route->destination_length != 0 || route->type != RTN_UNICAST) return;
    if (route->table != RT_TABLE_MAIN || route->link == 0) return;
    if (!best || route->priority < best->priority) best = route;
}

}  // namespace

std::optional<ipv6_choice::Table> read_table(QString* error, int time_limit_ms) {
    QElapsedTimer clock;
    clock.start();
    const Socket socket;
    if (socket.fd() < 0) {
        *error = system_error("socket");
        return std::nullopt;
    }
    Asker asker(socket, clock, time_limit_ms);
    ipv6_choice::Table table;
    std::optional<rtnetlink::Route> route;

    ifaddrmsg addresses{};
    addresses.ifa_family = AF_INET6;
    rtmsg routes{};
    routes.rtm_family = AF_INET6;
    QString failure = asker.dump(RTM_GETADDR, addresses, [&](const nlmsghdr* m) { take_address(m, table); });
    if (failure.isEmpty())
        failure = asker.dump(RTM_GETROUTE, routes, [&](const nlmsghdr* m) { take_route(m, route); });
    if (route) table.default_route_link = route->link;
    // The links themselves only as far as the choice needs them, one by one in its order.
    for (const int index : ipv6_choice::candidate_links(table)) {
        if (!failure.isEmpty()) break;
        ifinfomsg question{};
        question.ifi_family = AF_UNSPEC;
        question.ifi_index = index;
        std::optional<ipv6_choice::Link> link;
        failure = asker.one(RTM_GETLINK, question, [&](const nlmsghdr* m) { take_link(m, link); });
        if (!failure.isEmpty() && asker.kernel_error() == ENODEV) failure.clear();  // gone meanwhile
        if (!link) continue;
        table.links.append(*link);
        if (link->up && !link->loopback) break;
    }
    if (!failure.isEmpty()) {
        *error = failure;
        return std::nullopt;
    }
    return table;
}

}  // namespace netlink_ipv6
