#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

#include "acquisition/service_exchange.h"

class QSocketNotifier;
struct ares_channeldata;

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
    // c-ares callbacks; `self` is the exchange.
    static void on_socket_state(void* self, int fd, int readable, int writable);
    static void on_answer(void* self, int status, int timeouts, unsigned char* packet, int length);
    void answered(int status, const unsigned char* packet, int length);

    bool open_channel(const ServiceProfile& profile);
    void close_channel();
    void watch(std::map<int, QSocketNotifier*>& notifiers, int fd, bool wanted, int type);
    void process(int read_fd, int write_fd);
    void settle();
    void deliver_later(std::function<void()> delivery);
    QString answer_text(QString* address) const;
    // Why no answer came, for the log.
    QString why_no_answer() const;

    QTimer time_limit_;
    ares_channeldata* channel_ = nullptr;
    std::map<int, QSocketNotifier*> readers_;
    std::map<int, QSocketNotifier*> writers_;
    QString name_;
    // The outcome of the question, once c-ares has one.
    bool answered_ = false;
    int status_ = 0;
    QByteArray packet_;  // empty when no answer came
    // Counts exchanges, so that a delivery queued for an abandoned one is dropped.
    quint64 generation_ = 0;
};
