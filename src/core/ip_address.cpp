/*
 * Converts between address text, socket addresses and one value type with a family tag. Text and
 * socket input both end in from_ipv4() or from_ipv6(), and input that fits neither family gives a
 * null address. IPv4 is held as a number in host order and IPv6 as bytes in network order, so IPv4
 * alone is swapped on the way in and out.
 */
#include "core/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

IpAddress IpAddress::from_text(QStringView text) {
    // Space at the ends goes; space inside, or anything beyond ASCII, is no address.
    const QString simplified = text.toString().simplified();
    if (simplified.isEmpty() || simplified.contains(u' ')) return {};
    // Checked before toLatin1(), which would replace characters it cannot hold.
    for (const QChar c : simplified)
        if (c.unicode() >= 0x7f) return {};
    if (simplified.contains(u':')) {
        // "fe80::1%eth0" splits into "fe80::1" and the scope "eth0", since inet_pton() takes no
        // scope.
        const qsizetype percent = simplified.lastIndexOf(u'%');
        const QString scope = percent >= 0 ? simplified.mid(percent + 1) : QString();
        const QByteArray bytes = (percent >= 0 ? simplified.left(percent) : simplified).toLatin1();
        Bytes6 address{};
        if (inet_pton(AF_INET6, bytes.constData(), address.data()) == 1) return from_ipv6(address, scope);
    }
    // inet_aton takes the short forms, and parts in octal or hex as the C library reads them.
    in_addr address{};
    if (inet_aton(simplified.toLatin1().constData(), &address) != 0) return from_ipv4(ntohl(address.s_addr));
    return {};
}

// The IPv6 bytes stay zero, as ipv4_ does in from_ipv6(); operator== compares both whatever the
// family.
IpAddress IpAddress::from_ipv4(std::uint32_t host_order) {
    IpAddress address;
    address.family_ = Family::V4;
    address.ipv4_ = host_order;
    return address;
}

IpAddress IpAddress::from_ipv6(const Bytes6& bytes, const QString& scope_id) {
    IpAddress address;
    address.family_ = Family::V6;
    address.ipv6_ = bytes;
    address.scope_id_ = scope_id;
    return address;
}

IpAddress IpAddress::from_sockaddr(const sockaddr* address) {
    if (address == nullptr) return {};
    if (address->sa_family == AF_INET) {
        sockaddr_in v4{};
        // Copied into the full structure rather than cast, so alignment does not matter; the
        // caller's storage must be as long as the family implies.
        std::memcpy(&v4, address, sizeof v4);
        return from_ipv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        Bytes6 bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return from_ipv6(bytes);  // the scope is the socket's, not the address's
    }
    return {};
}

bool IpAddress::is_loopback() const {
    if (family_ == Family::V4) return (ipv4_ >> 24) == 127;
    if (family_ != Family::V6) return false;
    static constexpr Bytes6 kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return ipv6_ == kLoopback || (std::memcmp(ipv6_.data(), kMappedPrefix, 12) == 0 && ipv6_[12] == 127);
}

QString IpAddress::text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family_ == Family::V4) {
        const in_addr address{htonl(ipv4_)};
        inet_ntop(AF_INET, &address, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (family_ == Family::V6) {
        inet_ntop(AF_INET6, ipv6_.data(), text, sizeof text);
        QString shown = QString::fromLatin1(text);
        if (!scope_id_.isEmpty()) shown += u'%' + scope_id_;
        return shown;
    }
    return QString();
}
