#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QTimer>

#include "acquisition/service_exchange.h"

class QNetworkReply;

// An HTTP/1.1 GET of a text service's URL, HTTPS with the peer's certificate checked; the
// whole attempt has a time limit. The reply keeps at most kReplyLimitBytes.
class HttpExchange final : public ServiceExchange {
    Q_OBJECT
public:
    // An empty list trusts the system's certificate authorities.
    HttpExchange(QList<QSslCertificate> ca_certificates, int time_limit_ms, QObject* parent = nullptr);
    ~HttpExchange() override;

    void start(const ServiceProfile& profile) override;
    void cancel() override;

    // The program's name and version, as every request names them.
    static QByteArray user_agent();

private:
    QNetworkRequest request_for(const QUrl& url) const;
    void read_body();
    void finish();
    void deliver_reply();
    QString reply_text() const;
    void release_reply();

    QNetworkAccessManager manager_;
    QList<QSslCertificate> ca_certificates_;
    QTimer time_limit_;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    bool request_sent_ = false;
};
