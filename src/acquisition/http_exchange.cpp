#include "acquisition/http_exchange.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

bool is_success_status(int status) { return status >= 200 && status < 300; }

}  // namespace

HttpExchange::HttpExchange(QList<QSslCertificate> ca_certificates, int time_limit_ms, QObject* parent)
    : ServiceExchange(parent), manager_(this), ca_certificates_(std::move(ca_certificates)), time_limit_(this) {
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] {
        release_reply();
        Q_EMIT failed();
    });
}

HttpExchange::~HttpExchange() { release_reply(); }

QByteArray HttpExchange::user_agent() { return QByteArrayLiteral("adrio/" ADRIO_VERSION); }

void HttpExchange::start(const ServiceProfile& profile) {
    cancel();
    body_.clear();
    request_sent_ = false;
    reply_ = manager_.get(request_for(profile.url));
    reply_->setReadBufferSize(kReplyLimitBytes);
    connect(reply_, &QNetworkReply::requestSent, this, [this] {
        if (request_sent_) return;  // a redirection asks again
        request_sent_ = true;
        Q_EMIT request_sent();
    });
    connect(reply_, &QNetworkReply::readyRead, this, &HttpExchange::read_body);
    connect(reply_, &QNetworkReply::finished, this, &HttpExchange::finish);
    time_limit_.start();
}

QNetworkRequest HttpExchange::request_for(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!ca_certificates_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(ca_certificates_);
        request.setSslConfiguration(tls);
    }
    return request;
}

void HttpExchange::cancel() {
    time_limit_.stop();
    release_reply();
}

void HttpExchange::release_reply() {
    if (reply_ == nullptr) return;
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
}

void HttpExchange::read_body() {
    body_ += reply_->read(kReplyLimitBytes - body_.size());
    // What lies beyond the limit is never read: the reply ends here.
    if (body_.size() >= kReplyLimitBytes) deliver_reply();
}

void HttpExchange::finish() {
    read_body();
    if (reply_ == nullptr) return;
    if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // No HTTP reply came at all.
        cancel();
        Q_EMIT failed();
        return;
    }
    deliver_reply();
}

void HttpExchange::deliver_reply() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = reply_text();
    // Only a successful reply's body may carry the address; an error page never does.
    const QString payload = is_success_status(status) ? QString::fromUtf8(body_) : QString();
    cancel();
    Q_EMIT replied(text, payload);
}

QString HttpExchange::reply_text() const {
    QByteArray text = "HTTP " + reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toByteArray() + ' ' +
                      reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
    for (const auto& [name, value] : reply_->rawHeaderPairs()) text += name + ": " + value + "\r\n";
    text += "\r\n" + body_;
    text.truncate(kReplyLimitBytes);
    return QString::fromUtf8(text);
}
