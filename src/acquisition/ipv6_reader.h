#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

#include "acquisition/ipv6_tracker.h"
#include "acquisition/service_profile.h"
#include "core/extended_settings.h"

class HttpExchange;

// One reading of the IPv6 address from the configured source: the PC's own interface over
// rtnetlink, or a service asked over IPv6 only. After start() finished() follows once, later
// on the event loop, unless cancel() or another start() comes first. libcurl is loaded only
// when a service is asked.
class Ipv6Reader final : public QObject {
    Q_OBJECT
public:
    explicit Ipv6Reader(ServiceEndpoints endpoints = {}, QObject* parent = nullptr);
    ~Ipv6Reader() override;

    void start(const Ipv6Extras& settings);
    void cancel();
    bool running() const { return running_; }

    // The interface's address now, on the calling thread; bounded by rtnetlink's time limit.
    static Ipv6Reading read_interface();
    // The service the settings name, for the log and the reading's origin.
    std::optional<ServiceProfile> service_profile(const Ipv6Extras& settings) const;

Q_SIGNALS:
    void finished(const Ipv6Reading& reading);

private:
    void deliver(const Ipv6Reading& reading);
    void deliver_later(const Ipv6Reading& reading);

    ServiceEndpoints endpoints_;
    std::unique_ptr<HttpExchange> http_;
    QString service_host_;
    bool running_ = false;
    QElapsedTimer started_;
    quint64 generation_ = 0;
};
