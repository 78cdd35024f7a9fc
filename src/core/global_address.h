#pragma once

#include <QString>

#include <optional>

// Whether a text is an address that can be a PC's global one, checked before anything shows,
// saves, writes, mails, uploads or sends it.
namespace global_address {

// Blanks, CR and LF at both ends dropped, the rest must be a dotted IPv4 address: four
// numbers 0 to 255, none with a leading zero but "0" itself, that can be a PC's global
// address: none of a private, shared, loopback, link-local, multicast or reserved block.
std::optional<QString> checked_ipv4(const QString& text);

// Blanks, CR and LF at both ends dropped, the rest must be one IPv6 address in text form, with
// no scope and no prefix length, of the global unicast block 2000::/3 (the documentation
// prefix 2001:db8::/32 among them). Loopback, link-local, unique local, multicast and every
// IPv4 form are refused. The address comes back in its canonical short form.
std::optional<QString> checked_ipv6(const QString& text);
// The 16 bytes of an address, network order: whether it lies in 2000::/3.
bool is_global_unicast_ipv6(const quint8* bytes);

}  // namespace global_address
