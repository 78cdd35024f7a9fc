#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

// The name the mail gives in EHLO, and the server address it was chosen for.
struct EhloIdentity {
    QString name;  // "pc.example.jp", "[192.0.2.1]" or "[IPv6:2001:db8::1]"
    // The addresses the session must connect to for `name` to hold, as curl's resolve list
    // takes them ("192.0.2.25,192.0.2.26" or "[2001:db8::25]"); empty when curl may resolve
    // the host itself.
    QByteArray pinned_address;
};

// True for a host name with at least two labels, such as "pc.example.jp"; "localhost.localdomain"
// and names under ".localdomain" or ".local" are not names other hosts can use.
bool is_fully_qualified_name(const QString& name);

// The machine's fully qualified name when it has one (the name itself, or the canonical name
// the resolver gives for it); otherwise an address literal of the local address a connection to
// `host` (as curl is given it: ASCII, no brackets) and `port` would go out from, found by
// resolving the host and a UDP connect, which sends nothing; IPv4 when the host has both. Nothing, with the reason in
// `error`, when the host cannot be resolved or reached before `deadline`.
std::optional<EhloIdentity> choose_ehlo_identity(const QString& machine_name, const QByteArray& host, int port,
                                                 const QDeadlineTimer& deadline, QString* error);
