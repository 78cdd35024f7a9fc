#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "net/ares_channel.h"

struct ares_addrinfo;

// The IPv4 address of a host name, looked up with c-ares on the event loop, as the system would:
// /etc/hosts and the name servers of /etc/resolv.conf, in the order the system's configuration
// gives. No thread is started for it. The whole lookup has a time limit.
class HostLookup final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeLimitMs = 10000;

    explicit HostLookup(QObject* parent = nullptr, int time_limit_ms = kTimeLimitMs);
    ~HostLookup() override;

    // Returns at once; `finished` follows, never from inside this call. A lookup running is
    // abandoned.
    void start(const QString& name);
    // Asks this name server in place of the system's (the tests' stand-in).
    void set_name_server(std::uint32_t ipv4, quint16 port);
    void cancel();

Q_SIGNALS:
    // The addresses found, in host order, in the order the system would try them: those it has a
    // route to first, then the nearer, else as the name server gave them. None when the name has
    // none, no name server answered in time, or the name could not be asked.
    void finished(const QList<std::uint32_t>& addresses);

private:
    static void on_addresses(void* self, int status, int timeouts, ares_addrinfo* result);
    void close_channel();
    void settle();
    void finish(const QList<std::uint32_t>& addresses);

    QTimer time_limit_;
    AresChannel channel_;
    std::uint32_t server_ipv4_ = 0;
    quint16 server_port_ = 0;
    bool answered_ = false;
    QList<std::uint32_t> addresses_;
    // Counts lookups, so that a delivery queued for an abandoned one is dropped.
    quint64 generation_ = 0;
};
