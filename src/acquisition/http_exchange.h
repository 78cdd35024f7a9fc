#pragma once

#include <QByteArray>
#include <QTimer>

#include <memory>

#include "acquisition/service_exchange.h"
#include "net/curl_service.h"
#include "net/socket_watcher.h"

// A GET of a text service's URL over IPv4 (or IPv6, for the IPv6 address), HTTP/1.1 or HTTP/2, with libcurl's multi interface
// driven by the event loop. HTTPS checks the peer's certificate and name; the whole attempt
// has a time limit. The reply keeps at most kReplyLimitBytes. libcurl is loaded by the first
// start(), not before.
class HttpExchange final : public ServiceExchange, private CurlTransfer::Driver {
    Q_OBJECT
public:
    enum class Family { V4, V6 };

    // An empty list trusts the system's certificate authorities.
    HttpExchange(QByteArray ca_certificates_pem, int time_limit_ms, QObject* parent = nullptr,
                 Family family = Family::V4);
    ~HttpExchange() override;

    void start(const ServiceProfile& profile) override;
    void cancel() override;

    // The program's name and version, as every request names them.
    static QByteArray user_agent();

private:
    void watch_socket(int fd, bool read, bool write) override;
    void set_timer(long timeout_ms) override;

    // Empty when the transfer is under way, otherwise the cause of the failure.
    QString begin_transfer(const QUrl& url);
    void act(int fd, CurlTransfer::Event event);
    void finish(const CurlHttpReply& reply);
    static QString cause_of(const CurlHttpReply& reply);
    static QString reply_text(const CurlHttpReply& reply);
    void release_transfer();
    void fail_later(const QString& cause);

    QByteArray ca_pem_;
    Family family_;
    CurlService* curl_ = nullptr;
    SocketWatcher sockets_;
    // libcurl's own time-outs, as the transfer asks for them.
    QTimer curl_timer_;
    // The whole attempt.
    QTimer time_limit_;
    std::unique_ptr<CurlTransfer> transfer_;
    // Counts attempts, so that what was queued for an abandoned one is dropped.
    quint64 generation_ = 0;
};
