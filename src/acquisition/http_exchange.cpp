#include "acquisition/http_exchange.h"

#include <QUrl>

#include <cerrno>

#include "net/curl_library.h"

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
                   act(fd, direction == SocketWatcher::Direction::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
               }),
      curl_timer_(this), time_limit_(this) {
    curl_timer_.setSingleShot(true);
    connect(&curl_timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] {
        cancel();
        Q_EMIT failed(failure_cause::kNoAnswer);
    });
}

HttpExchange::~HttpExchange() { release_transfer(); }

QByteArray HttpExchange::user_agent() { return QByteArrayLiteral("adrio/" ADRIO_VERSION); }

void HttpExchange::start(const ServiceProfile& profile) {
    cancel();
    time_limit_.start();
    if (curl_ == nullptr) curl_ = CurlLibrary::get();
    if (curl_ == nullptr) {
        fail_later(QStringLiteral("libcurlを読み込めません: ") + CurlLibrary::load_error());
        return;
    }
    const QString trouble = begin_transfer(profile.url);
    if (!trouble.isEmpty()) {
        release_transfer();
        fail_later(trouble);
    }
}

QString HttpExchange::begin_transfer(const QUrl& url) {
    multi_ = curl_->multi_init();
    easy_ = curl_->easy_init();
    if (multi_ == nullptr || easy_ == nullptr) return kCannotPrepare;
    const auto set_multi = [this](CURLMoption option, auto value) { return curl_->multi_setopt(multi_, option, value) == CURLM_OK; };
    if (!(set_multi(CURLMOPT_SOCKETFUNCTION, &HttpExchange::on_socket) && set_multi(CURLMOPT_SOCKETDATA, this) &&
          set_multi(CURLMOPT_TIMERFUNCTION, &HttpExchange::on_timer) && set_multi(CURLMOPT_TIMERDATA, this)))
        return kCannotPrepare;

    const bool secure = url.scheme() == QStringLiteral("https");
    const long limit_ms = time_limit_.interval();
    curl_blob blob{const_cast<char*>(ca_pem_.constData()), static_cast<size_t>(ca_pem_.size()), CURL_BLOB_COPY};
    CurlRequestSetup setup;
    setup.url = url.toString(QUrl::FullyEncoded).toUtf8();
    setup.protocols = "http,https";
    // A redirection never leaves HTTPS for plain HTTP.
    setup.redirect_protocols = secure ? "https" : "http,https";
    setup.time_limit_ms = limit_ms;
    setup.connect_limit_ms = limit_ms;
    // The service sees this PC itself, never through a proxy of the environment's.
    setup.proxy = CurlProxy::None;
    // The address asked for is the IPv4 one: a name with AAAA records too is reached over IPv4.
    // The IPv6 address is asked over IPv6 alone.
    setup.family = family_ == Family::V6 ? CurlFamily::V6 : CurlFamily::V4;
    if (!ca_pem_.isEmpty()) {
        setup.ca_blob = &blob;
        setup.ca_blob_alone = true;
    }
    const QByteArray agent = user_agent();
    CurlOptions options(*curl_, easy_);
    set_up_request(options, setup);
    options.set(CURLOPT_FOLLOWLOCATION, 1L)
        .set(CURLOPT_MAXREDIRS, 5L)
        .set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS))
        .set(CURLOPT_USERAGENT, agent.constData())
        .set(CURLOPT_HEADERFUNCTION, &HttpExchange::on_header)
        .set(CURLOPT_HEADERDATA, this)
        .set(CURLOPT_WRITEFUNCTION, &BoundedBody::write)
        .set(CURLOPT_WRITEDATA, &body_)
        .set(CURLOPT_PREREQFUNCTION, &HttpExchange::on_prereq)
        .set(CURLOPT_PREREQDATA, this);
    if (!options.ok()) return kCannotPrepare + QStringLiteral(": ") + options.error();
    if (curl_->multi_add_handle(multi_, easy_) != CURLM_OK) return kCannotPrepare;
    return {};
}

void HttpExchange::cancel() {
    ++generation_;
    time_limit_.stop();
    release_transfer();
}

void HttpExchange::release_transfer() {
    if (easy_ != nullptr) {
        if (multi_ != nullptr) curl_->multi_remove_handle(multi_, easy_);
        curl_->easy_cleanup(std::exchange(easy_, nullptr));
    }
    if (multi_ != nullptr) curl_->multi_cleanup(std::exchange(multi_, nullptr));
    curl_timer_.stop();
    sockets_.clear();
    status_line_.clear();
    headers_.clear();
    body_.data.clear();
    body_.cut = false;
    request_sent_ = false;
    request_sent_unreported_ = false;
}

void HttpExchange::fail_later(const QString& cause) {
    time_limit_.stop();
    QTimer::singleShot(0, this, [this, generation = generation_, cause] {
        if (generation == generation_) Q_EMIT failed(cause);
    });
}

int HttpExchange::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    static_cast<HttpExchange*>(self)->sockets_.watch(fd, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                                                     what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int HttpExchange::on_timer(CURLM*, long timeout_ms, void* self) {
    auto* exchange = static_cast<HttpExchange*>(self);
    if (timeout_ms < 0)
        exchange->curl_timer_.stop();
    else
        exchange->curl_timer_.start(static_cast<int>(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
    return 0;
}

size_t HttpExchange::on_header(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<HttpExchange*>(self);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A redirection's or an interim reply's lines give way to the next reply's.
        exchange->status_line_ = line.left(kReplyLimitBytes);
        exchange->headers_.clear();
    } else if (!line.isEmpty() && exchange->headers_.size() < kReplyLimitBytes) {
        exchange->headers_ += line + "\r\n";
    }
    return size * count;
}

int HttpExchange::on_prereq(void* self, char*, char*, int, int) {
    auto* exchange = static_cast<HttpExchange*>(self);
    // A redirection asks again; the request counts once.
    if (!exchange->request_sent_) exchange->request_sent_unreported_ = true;
    exchange->request_sent_ = true;
    return CURL_PREREQFUNC_OK;
}

void HttpExchange::act(curl_socket_t fd, int events) {
    if (multi_ == nullptr) return;
    const quint64 generation = generation_;
    int running = 0;
    curl_->multi_socket_action(multi_, fd, events, &running);
    if (std::exchange(request_sent_unreported_, false)) {
        Q_EMIT request_sent();
        if (generation != generation_) return;  // abandoned meanwhile
    }
    int queued = 0;
    while (CURLMsg* message = curl_->multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            finish(message->data.result);
            return;
        }
    }
}

void HttpExchange::finish(CURLcode result) {
    if (!body_.complete(result)) {
        const QString cause = cause_of(result);
        cancel();
        Q_EMIT failed(cause);
        return;
    }
    long status = 0;
    curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const QString text = reply_text(status);
    // Only a successful reply's body may carry the address; an error page never does.
    const bool success = is_success_status(status);
    const QString payload = success ? QString::fromUtf8(body_.data) : QString();
    const QString cause = success ? QString() : QStringLiteral("HTTP %1").arg(status);
    cancel();
    Q_EMIT replied(text, payload, cause);
}

QString HttpExchange::cause_of(CURLcode result) const {
    using namespace failure_cause;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return kNameNotResolved;
    case CURLE_COULDNT_CONNECT: {
        long error = 0;
        curl_->easy_getinfo(easy_, CURLINFO_OS_ERRNO, &error);
        return of_connect_error(static_cast<int>(error));
    }
    case CURLE_OPERATION_TIMEDOUT:
        return kNoAnswer;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verdict = kX509VerifyOk;
        curl_->easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verdict);
        return certificate_cause(verdict);
    }
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("TLSの接続に失敗しました");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("応答がないまま切断されました");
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
        return QStringLiteral("通信に失敗しました (curl %1)").arg(int(result));
    }
}

QString HttpExchange::reply_text(long status) const {
    // "HTTP/1.1 200 OK" and "HTTP/2 200": the reason, where there is one, follows the code.
    const QList<QByteArray> parts = status_line_.split(' ');
    const QByteArray reason = parts.size() > 2 ? status_line_.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
    QByteArray text = "HTTP " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers_ + "\r\n" + body_.data;
    text.truncate(kReplyLimitBytes);
    return QString::fromUtf8(text);
}
