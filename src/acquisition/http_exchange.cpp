/*
 * Fetches a service's URL with libcurl, driven by the Qt event loop, and reports the outcome as
 * signals. begin_transfer() sets up the request; libcurl then names the sockets and the time-out
 * it wants through watch_socket() and set_timer(), and their events come back through act(). When
 * act() yields a reply, finish() sorts it into replied or failed. A generation count, raised by
 * each cancel(), tells queued failures and running handlers that their exchange has been
 * abandoned.
 */
#include "acquisition/http_exchange.h"

#include <QList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "net/curl_loader.h"

namespace {

const QString kCannotPrepare = QStringLiteral("通信を準備できません");

bool is_success_status(long status) { return status >= 200 && status < 300; }

// The certificate checker's verdicts that the log names (OpenSSL's X509_V_ERR_ numbers).
constexpr long kX509VerifyOk = 0;
constexpr long kX509Unspecified = 1;
constexpr long kX509IssuerUnknown = 2;
constexpr long kX509NotYetValid = 9;
constexpr long kX509Expired = 10;
constexpr long kX509SelfSigned = 18;
constexpr long kX509SelfSignedInChain = 19;
constexpr long kX509IssuerNotLocal = 20;
constexpr long kX509LeafUnverifiable = 21;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509IpAddressMismatch = 64;

// Turns the checker's number into the words of the log, several numbers sharing one cause. A
// number without a case is shown as it is: 7 gives "検証エラー 7" after the certificate prefix.
QString certificate_cause(long verdict) {
    using namespace failure_cause;
    switch (verdict) {
    case kX509IssuerUnknown:
    case kX509SelfSigned:
    case kX509SelfSignedInChain:
    case kX509IssuerNotLocal:
    case kX509LeafUnverifiable:
        return kCertificate + kUntrustedIssuer;
    case kX509Expired:
        return kCertificate + kExpired;
    case kX509NotYetValid:
        return kCertificate + kNotYetValid;
    // libcurl checks the name itself once the chain is good, and leaves the verdict "ok" or
    // "unspecified" when the name does not match.
    case kX509VerifyOk:
    case kX509Unspecified:
    case kX509HostnameMismatch:
    case kX509IpAddressMismatch:
        return kCertificate + kNameMismatch;
    default:
        return kCertificate + QStringLiteral("検証エラー %1").arg(verdict);
    }
}

}  // namespace

HttpExchange::HttpExchange(QByteArray ca_certificates_pem, int time_limit_ms, QObject* parent, Family family)
    : ServiceExchange(parent), ca_pem_(std::move(ca_certificates_pem)), family_(family),
      sockets_(this,
               [this](int fd, SocketWatcher::Direction direction) {
                   act(fd, direction == SocketWatcher::Direction::Read ? CurlTransfer::Event::Readable
                                                                       : CurlTransfer::Event::Writable);
               }),
      curl_timer_(this), time_limit_(this) {
    curl_timer_.setSingleShot(true);
    // A time-out belongs to no socket, hence -1 as the descriptor.
    connect(&curl_timer_, &QTimer::timeout, this, [this] { act(-1, CurlTransfer::Event::Timeout); });
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] {
        // The transfer is gone before the signal goes out, so a slot may start the next exchange
        // straight away.
        cancel();
        Q_EMIT failed(failure_cause::kNoAnswer);
    });
}

// Ends the transfer explicitly while the timer and the socket watcher it reports to still exist,
// whatever the order in which members are destroyed.
HttpExchange::~HttpExchange() { release_transfer(); }

QByteArray HttpExchange::user_agent() { return QByteArrayLiteral("adrio/" ADRIO_VERSION); }

void HttpExchange::start(const ServiceProfile& profile) {
    cancel();
    time_limit_.start();
    // Looked up at the first start and then kept. A failed load leaves null, so the next start
    // tries again.
    if (curl_ == nullptr) curl_ = curl_loader::service();
    if (curl_ == nullptr) {
        fail_later(QStringLiteral("libcurlを読み込めません: ") + curl_loader::load_error());
        return;
    }
    // An empty string means the transfer is under way; anything else is the cause to report.
    const QString trouble = begin_transfer(profile.url);
    if (!trouble.isEmpty()) {
        release_transfer();
        fail_later(trouble);
    }
}

QString HttpExchange::begin_transfer(const QUrl& url) {
    const bool secure = url.scheme() == QStringLiteral("https");
    const long limit_ms = time_limit_.interval();
    CurlHttpRequest request;
    CurlRequestSetup& setup = request.setup;
    setup.url = url.toString(QUrl::FullyEncoded).toUtf8();
    setup.protocols = "http,https";
    // A redirection never leaves HTTPS for plain HTTP.
    setup.redirect_protocols = secure ? "https" : "http,https";
    // libcurl gets the same limit as time_limit_, for the connection and for the whole transfer.
    // Whichever runs out first, the cause reported is kNoAnswer, as cause_of() gives it for
    // libcurl's own time-out too.
    setup.time_limit_ms = limit_ms;
    setup.connect_limit_ms = limit_ms;
    // The service sees this PC itself, never through a proxy of the environment's.
    setup.proxy = CurlProxy::None;
    // The address asked for is the IPv4 one: a name with AAAA records too is reached over IPv4.
    // The IPv6 address is asked over IPv6 alone.
    setup.family = family_ == Family::V6 ? CurlFamily::V6 : CurlFamily::V4;
    setup.ca_pem = ca_pem_;
    setup.ca_pem_alone = true;
    request.redirects = 5;
    request.http2 = true;
    request.user_agent = user_agent();
    request.body_limit = kReplyLimitBytes;
    CurlHttpReply failure;
    transfer_ = curl_->start(request, *this, &failure);
    if (transfer_ != nullptr) return {};
    // No transfer came back: the cause is the general text, followed by the detail in refused when
    // there is one.
    return failure.refused.isEmpty() ? kCannotPrepare : kCannotPrepare + QStringLiteral(": ") + failure.refused;
}

void HttpExchange::cancel() {
    ++generation_;
    time_limit_.stop();
    release_transfer();
}

void HttpExchange::release_transfer() {
    // The transfer goes first, so that anything it still asks of set_timer() or watch_socket()
    // while ending is undone by the two lines after it.
    transfer_.reset();
    curl_timer_.stop();
    sockets_.clear();
}

void HttpExchange::fail_later(const QString& cause) {
    // Stopped so that the time limit can't report a second failure for the same attempt. The
    // generation stays as it is, since the queued failure must still match it.
    time_limit_.stop();
    QTimer::singleShot(0, this, [this, generation = generation_, cause] {
        if (generation == generation_) Q_EMIT failed(cause);
    });
}

void HttpExchange::watch_socket(int fd, bool read, bool write) { sockets_.watch(fd, read, write); }

void HttpExchange::set_timer(long timeout_ms) {
    // libcurl passes -1 to drop its timer. A 0 asks for action at once, which the timer gives from
    // the event loop, not from within libcurl's callback. Longer waits are capped at one day,
    // 86,400,000 ms, which fits an int.
    if (timeout_ms < 0)
        curl_timer_.stop();
    else
        curl_timer_.start(static_cast<int>(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
}

void HttpExchange::act(int fd, CurlTransfer::Event event) {
    // An event may still arrive after the transfer was released; it is ignored.
    if (transfer_ == nullptr) return;
    const quint64 generation = generation_;
    const std::optional<CurlHttpReply> reply = transfer_->act(fd, event);
    // Asked before the reply is handled, so request_sent precedes replied or failed even when a
    // single event brings both.
    if (transfer_->take_request_sent()) {
        Q_EMIT request_sent();
        // A slot of request_sent may have called cancel() or start(). transfer_ is then gone or
        // belongs to another exchange, and this reply must not end it.
        if (generation != generation_) return;  // abandoned meanwhile
    }
    if (reply) finish(*reply);
}

void HttpExchange::finish(const CurlHttpReply& reply) {
    if (!reply.complete()) {
        const QString cause = cause_of(reply);
        // reply is act()'s own copy and outlives the transfer released here. Emitting after
        // cancel() lets a slot begin a new exchange.
        cancel();
        Q_EMIT failed(cause);
        return;
    }
    const long status = reply.status;
    const QString text = reply_text(reply);
    // Only a successful reply's body may carry the address; an error page never does.
    const bool success = is_success_status(status);
    const QString payload = success ? QString::fromUtf8(reply.body) : QString();
    // An error status is still an answer, so it goes out through replied, not failed: a 404 gives
    // its full text, an empty payload and the cause "HTTP 404".
    const QString cause = success ? QString() : QStringLiteral("HTTP %1").arg(status);
    cancel();
    Q_EMIT replied(text, payload, cause);
}

QString HttpExchange::cause_of(const CurlHttpReply& reply) {
    using namespace failure_cause;
    switch (reply.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        // The system's error number tells apart the reasons why a connection could not be made.
        return of_connect_error(static_cast<int>(reply.os_errno));
    case CURLE_OPERATION_TIMEDOUT:
        return kNoAnswer;
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificate_cause(reply.verify_result);
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("TLSの接続に失敗しました");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("応答がないまま切断されました");
    // These all mean a connection that was made but broke off or failed before the reply was
    // complete.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("通信が途中で切れました");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("HTTPの応答ではありません");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("転送先の指示が多すぎます");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("対応していないプロトコルです");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("URLが正しくありません");
    default:
        return QStringLiteral("通信に失敗しました (curl %1)").arg(int(reply.result));
    }
}

QString HttpExchange::reply_text(const CurlHttpReply& reply) {
    // "HTTP/1.1 200 OK" and "HTTP/2 200": the reason, where there is one, follows the code.
    const QByteArray& status_line = reply.status_line;
    const QList<QByteArray> parts = status_line.split(' ');
    // The reason may contain spaces, so it is cut by length rather than taken from parts: for
    // "HTTP/1.1 404 Not Found" the cut is at 8 + 3 + 2 = 13, which leaves "Not Found". "HTTP/2
    // 200" has two parts and no reason.
    const QByteArray reason = parts.size() > 2 ? status_line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
    QByteArray text = "HTTP " + QByteArray::number(reply.status) + ' ' + reason + "\r\n" + reply.headers + "\r\n" + reply.body;
    // The limit covers status, headers and body together, so the body shown here can end earlier
    // than the payload finish() takes from the reply itself.
    text.truncate(kReplyLimitBytes);
    return QString::fromUtf8(text);
}
