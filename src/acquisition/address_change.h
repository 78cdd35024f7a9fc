#pragma once

#include <QDateTime>
#include <QString>

struct AppContext;

// What one acquisition found, handed on as it is to everything that reports a change: both
// families' addresses, new and previous, and which of them changed. The IPv6 side is empty and
// unchanged while it is not monitored; an empty IPv6 address is none ("なし").
struct AddressChange {
    // When the change was complete: the IPv4 address obtained and the IPv6 reading in, or the
    // IPv6 change seen while the IPv4 side fails. It is kept as the time of the address.
    QDateTime time;
    QString service;  // the service's name as the service list shows it
    // An IPv6 change in a cycle whose IPv4 side failed: `ip` is the last IPv4 address obtained
    // (empty when none was), nothing new of IPv4.
    bool ipv4_failed = false;

    QString ip;
    QString previous_ip;
    bool ip_changed = false;
    // When the previous address was obtained, as kept with it.
    QString previous_time;

    bool ipv6_monitored = false;
    QString ip6;
    QString previous_ip6;
    bool ip6_changed = false;

    bool any() const { return ip_changed || ip6_changed; }
};

// The previous address while a forced detection at start-up is pending: every address then
// counts as a change from the start.
inline const QString kStartUpPreviousIp = QStringLiteral("アドリオ起動");

// The change as the shared state holds it now (for texts composed outside a change).
AddressChange address_change(const AppContext& ctx);

// The IPv4 side of an acquisition that obtained `ip`, compared with the address kept; the
// IPv6 side is left for add_ipv6_side().
AddressChange acquired_change(const AppContext& ctx, const QString& ip, const QString& service, const QDateTime& time);

// The IPv6 side as the reading of the cycle left it, while it is monitored.
void add_ipv6_side(AddressChange& change, const AppContext& ctx);

// An IPv6 change while the IPv4 side fails, with the last IPv4 address obtained standing as
// the new one and the IPv4 side unchanged.
AddressChange ipv6_change_while_failing(const AppContext& ctx, const QString& service, const QDateTime& time);
