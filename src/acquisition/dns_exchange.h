#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

#include "acquisition/service_exchange.h"
#include "net/ares_channel.h"

// One A-record question to one resolver at a given address and port, over UDP, with c-ares
// driven by the event loop; the whole attempt has a time limit.
class DnsExchange final : public ServiceExchange {
    Q_OBJECT
public:
    explicit DnsExchange(int time_limit_ms, QObject* parent = nullptr);
    ~DnsExchange() override;

    void start(const ServiceProfile& profile) override;
    void cancel() override;

private:
    // The c-ares callback; `self` is the exchange.
    static void on_answer(void* self, int status, int timeouts, unsigned char* packet, int length);
    void answered(int status, const unsigned char* packet, int length);

    bool open_channel(const ServiceProfile& profile);
    void settle();
    void deliver_later(std::function<void()> delivery);
    QString answer_text(QString* address) const;
    // Why no answer came, for the log.
    QString why_no_answer() const;

    QTimer time_limit_;
    AresChannel channel_;
    QString name_;
    ServiceProfile server_;  // the resolver asked: dns_server and dns_port
    // The outcome of the question, once c-ares has one.
    bool answered_ = false;
    int status_ = 0;
    QByteArray packet_;  // empty when no answer came
    // Counts exchanges, so that a delivery queued for an abandoned one is dropped.
    quint64 generation_ = 0;
};
