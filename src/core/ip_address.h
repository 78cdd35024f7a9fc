#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

struct sockaddr;

// An IPv4 or IPv6 address, read from and written as text. The text written is the form the
// program has always stored in its state files and compared with stored ones: dotted decimal,
// and for IPv6 lower-case groups without leading zeros, the longest run of two or more zero
// groups (the first of equal runs) as "::", the last four bytes dotted for an IPv4-mapped
// address (::ffff:a.b.c.d) and for an IPv4-compatible one other than ::0.0.0.x, and the scope
// id, when there is one, after '%'.
class IpAddress {
public:
    enum class Family { None, V4, V6 };
    using Bytes6 = std::array<std::uint8_t, 16>;

    IpAddress() = default;
    // Space around the text is ignored. IPv4 also in the short forms "127.1" and "10.1.2", and with
    // parts in octal or hex, as the C library reads them; IPv6 with an optional "%scope" after it.
    static IpAddress from_text(QStringView text);
    static IpAddress from_ipv4(std::uint32_t host_order);
    static IpAddress from_ipv6(const Bytes6& bytes, const QString& scope_id = QString());
    // An AF_INET or AF_INET6 socket address, without a scope; anything else gives a null address.
    static IpAddress from_sockaddr(const sockaddr* address);

    Family family() const { return family_; }
    bool is_null() const { return family_ == Family::None; }
    bool is_ipv4() const { return family_ == Family::V4; }
    bool is_ipv6() const { return family_ == Family::V6; }
    std::uint32_t ipv4() const { return ipv4_; }  // host order; 0 unless IPv4
    const Bytes6& ipv6() const { return ipv6_; }
    const QString& scope_id() const { return scope_id_; }
    bool is_loopback() const;

    // Empty for a null address.
    QString text() const;

    // The same family and bytes; a scope id does not count.
    friend bool operator==(const IpAddress& a, const IpAddress& b) {
        return a.family_ == b.family_ && a.ipv4_ == b.ipv4_ && a.ipv6_ == b.ipv6_;
    }

private:
    Family family_ = Family::None;
    std::uint32_t ipv4_ = 0;
    Bytes6 ipv6_{};
    QString scope_id_;
};
