/*
 * Takes one reading of the IPv6 address, from the PC's own interface or from a service. start()
 * abandons the reading before it, then either queues a result through deliver_later() or hands the
 * URL to an HttpExchange whose signals lead to deliver(). That method adds the time taken and
 * emits finished, with running_ keeping it to one result per start.
 */
#include "acquisition/ipv6_reader.h"

#include <QTimer>

#include "acquisition/http_exchange.h"
#include "acquisition/netlink_ipv6.h"
#include "acquisition/reply_address.h"
#include "acquisition/service_catalog.h"

Ipv6Reader::Ipv6Reader(ServiceEndpoints endpoints, QObject* parent) : QObject(parent), endpoints_(std::move(endpoints)) {}

// Defined here because the unique_ptr needs the complete HttpExchange, which the header only
// declares.
Ipv6Reader::~Ipv6Reader() = default;

Ipv6Reading Ipv6Reader::read_interface() {
    Ipv6Reading reading;
    QString error;
    const std::optional<ipv6_choice::Table> table = netlink_ipv6::read_table(&error);
    if (!table) {
        reading.cause = QStringLiteral("インターフェースを読めません: ") + error;
        return reading;
    }
    // Set as soon as the table is read, so a PC without a global address can be told from a failed
    // read.
    reading.answered = true;
    const std::optional<ipv6_choice::Chosen> chosen = ipv6_choice::choose(*table);
    if (!chosen) {
        reading.cause = QStringLiteral("グローバルアドレスがありません");
        return reading;
    }
    reading.address = chosen->address;
    reading.origin = chosen->interface;
    return reading;
}

std::optional<ServiceProfile> Ipv6Reader::service_profile(const Ipv6Extras& settings) const {
    switch (settings.source) {
    case Ipv6Source::Interface:
        return std::nullopt;
    case Ipv6Source::Ipify:
    case Ipv6Source::Icanhazip: {
        ServiceProfile profile;
        profile.kind = ServiceKind::Text;
        profile.url = settings.source == Ipv6Source::Ipify ? endpoints_.ipify6_url : endpoints_.icanhazip6_url;
        profile.service_host = profile.url.host();
        return profile;
    }
    case Ipv6Source::Url:
        break;
    }
    // A URL as typed, or none that would be sent: the same rules as the IPv4 services'.
    std::optional<ServiceProfile> profile = service_catalog::profile_for(settings.url, endpoints_);
    // The reply is read as plain text holding an address, so a URL that belongs to another kind of
    // service is refused.
    if (profile && profile->kind != ServiceKind::Text) profile.reset();
    return profile;
}

void Ipv6Reader::start(const Ipv6Extras& settings) {
    cancel();
    running_ = true;
    started_.start();
    if (settings.source == Ipv6Source::Interface) {
        deliver_later(read_interface());
        return;
    }
    const std::optional<ServiceProfile> profile = service_profile(settings);
    if (!profile || profile->url.isEmpty()) {
        deliver_later(Ipv6Reading{std::nullopt, QString(), QStringLiteral("URLが正しくありません")});
        return;
    }
    if (!http_) {
        // The unique_ptr is the only owner, hence no parent. The exchange and its connections are
        // made once and used again, so the lambdas take the host from service_host_ at the time of
        // the reply.
        http_ = std::make_unique<HttpExchange>(endpoints_.ca_certificates_pem, endpoints_.attempt_time_limit_ms, nullptr,
                                               HttpExchange::Family::V6);
        connect(http_.get(), &ServiceExchange::replied, this,
                [this](const QString&, const QString& payload, const QString& cause) {
                    Ipv6Reading reading;
                    reading.origin = service_host_;
                    reading.address = reply_address::checked_ipv6(payload);
                    // A successful page without an address counts as answered; an HTTP error does
                    // not, though both leave the address empty.
                    reading.answered = cause.isEmpty();
                    if (!reading.address)
                        reading.cause = !cause.isEmpty() ? cause : QStringLiteral("応答がIPv6アドレスではありません");
                    deliver(reading);
                });
        connect(http_.get(), &ServiceExchange::failed, this, [this](const QString& cause) {
            deliver(Ipv6Reading{std::nullopt, service_host_, cause});
        });
    }
    service_host_ = profile->service_host;
    http_->start(*profile);
}

void Ipv6Reader::cancel() {
    ++generation_;
    running_ = false;
    if (http_) http_->cancel();
}

void Ipv6Reader::deliver(const Ipv6Reading& reading) {
    if (!running_) return;
    // Cleared before the signal, so a slot sees running() as false and may start the next reading.
    running_ = false;
    Ipv6Reading timed = reading;
    timed.ms = started_.elapsed();
    Q_EMIT finished(timed);
}

// Keeps finished from coming inside start(); a cancel() or new start() in between changes the
// generation and drops the result.
void Ipv6Reader::deliver_later(const Ipv6Reading& reading) {
    QTimer::singleShot(0, this, [this, reading, generation = generation_] {
        if (generation == generation_) deliver(reading);
    });
}
