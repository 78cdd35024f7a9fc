#pragma once

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <curl/curl.h>

#include "acquisition/service_exchange.h"
#include "net/curl_setup.h"
#include "net/socket_watcher.h"

// A GET of a text service's URL over IPv4 (or IPv6, for the IPv6 address), HTTP/1.1 or HTTP/2, with libcurl's multi interface
// driven by the event loop. HTTPS checks the peer's certificate and name; the whole attempt
// has a time limit. The reply keeps at most kReplyLimitBytes. libcurl is loaded by the first
// start(), not before.
class HttpExchange final : public ServiceExchange {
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
    // libcurl's callbacks; `self` is the exchange.
    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static int on_prereq(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

    // Empty when the transfer is under way, otherwise the cause of the failure.
    QString begin_transfer(const QUrl& url);
    void act(curl_socket_t fd, int events);
    void finish(CURLcode result);
    QString cause_of(CURLcode result) const;
    QString reply_text(long status) const;
    void release_transfer();
    void fail_later(const QString& cause);

    QByteArray ca_pem_;
    Family family_;
    const CurlLibrary* curl_ = nullptr;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    SocketWatcher sockets_;
    // libcurl's own time-outs, as its timer callback asks for them.
    QTimer curl_timer_;
    // The whole attempt.
    QTimer time_limit_;
    QByteArray status_line_;
    QByteArray headers_;
    BoundedBody body_{kReplyLimitBytes};
    bool request_sent_ = false;
    bool request_sent_unreported_ = false;
    // Counts attempts, so that what was queued for an abandoned one is dropped.
    quint64 generation_ = 0;
};
