/*
 * Carries out one HTTP call for a provider and reduces curl's reply to a status with a body, or to
 * an error text. perform() makes sure that curl is loaded and follows redirections; perform_once()
 * checks scheme, deadline and stop flag, then makes a single request. The deadline and the flag
 * belong to the object, so further calls and redirections share the time that is left instead of
 * starting anew.
 */
#include "ddns/ddns_http.h"

#include "net/curl_loader.h"

namespace {

// Redirections followed, not requests made: a call takes up to six requests.
constexpr int kRedirectLimit = 5;

bool same_origin(const QUrl& a, const QUrl& b) {
    const int default_port = a.scheme() == u"https" ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(default_port) == b.port(default_port);
}

HttpAnswer failure(const QString& error) {
    HttpAnswer answer;
    answer.error = error;
    return answer;
}

}  // namespace

// The endpoints are held by reference and the flag by pointer, so both must outlive this object. A
// null flag means that requests cannot be stopped.
DdnsHttp::DdnsHttp(const DdnsEndpoints& endpoints, QDeadlineTimer deadline, const std::atomic<bool>* stop)
    : endpoints_(endpoints), deadline_(deadline), stop_(stop) {}

QByteArray DdnsHttp::user_agent() { return QByteArrayLiteral("adrio/" ADRIO_VERSION); }

HttpAnswer DdnsHttp::perform(const HttpCall& call) {
    // Has to come first, as perform_once() dereferences the service without a test.
    if (curl_loader::service() == nullptr) return failure(QStringLiteral("curl を読み込めません: ") + curl_loader::load_error());
    QUrl url = call.url;
    for (int hop = 0;; ++hop) {
        QUrl redirect;
        HttpAnswer answer = perform_once(call, url, &redirect);
        // Elsewhere, the answer stands as it came: the request and its credentials stay here.
        if (redirect.isEmpty() || hop == kRedirectLimit || !same_origin(url, redirect)) return answer;
        // Just the URL changes: the next request repeats method, headers, body and credentials.
        url = redirect;
    }
}

HttpAnswer DdnsHttp::perform_once(const HttpCall& call, const QUrl& url, QUrl* redirect) {
    CurlService& curl = *curl_loader::service();
    const QString scheme = url.scheme();
    if (scheme != u"https" && scheme != u"http") return failure(QStringLiteral("https:// か http:// の URL ではありません"));
    if (call.basic_auth && scheme != u"https") return failure(QStringLiteral("認証情報は https:// でしか送りません"));
    const qint64 left_ms = deadline_.remainingTime();
    if (left_ms == 0) return failure(QStringLiteral("時間内に応答がありません"));
    if (stop_ != nullptr && stop_->load()) {
        stopped_ = true;
        return failure(QStringLiteral("中止しました"));
    }

    // remainingTime() is -1 for a deadline that never expires, and that is passed on as 0. An
    // expired deadline has returned above, so 0 never stands for time used up.
    const long time_ms = left_ms < 0 ? 0 : static_cast<long>(left_ms < 1 ? 1 : left_ms);
    CurlHttpRequest request;
    CurlRequestSetup& setup = request.setup;
    setup.url = url.toEncoded();
    setup.protocols = scheme.toLatin1();
    setup.time_limit_ms = time_ms;
    setup.connect_limit_ms = time_ms;
    // Asked for whatever record is being set: an IPv6 address is also sent over an IPv4
    // connection.
    setup.family = CurlFamily::V4;
    setup.ca_file = endpoints_.ca_file.toLocal8Bit();
    setup.stop = stop_;
    request.method = call.method;
    request.headers = call.headers;
    request.body = call.body;
    // A POST or PATCH is marked as having a body even when that body is empty.
    request.send_body = !call.body.isEmpty() || call.method == "POST" || call.method == "PATCH";
    request.basic_auth = call.basic_auth;
    request.user = call.user.toUtf8();
    request.password = call.password.toUtf8();
    request.user_agent = user_agent();
    request.body_limit = kBodyLimit;

    const CurlHttpReply reply = curl.perform(request);
    switch (reply.setup_failure) {
    case CurlSetupFailure::NoHandle: return failure(QStringLiteral("curl を開始出来ません"));
    case CurlSetupFailure::NoMemory: return failure(QStringLiteral("メモリが足りません"));
    case CurlSetupFailure::Refused: return failure(QStringLiteral("curl を設定出来ません: ") + reply.refused);
    case CurlSetupFailure::None: break;
    }
    HttpAnswer answer;
    answer.status = static_cast<int>(reply.status);
    // A status alone is not enough. If a 200 arrives but the reply is not complete, status goes
    // back to 0 below, and verdict_of_status() makes it a retry instead of a success.
    answer.answered = reply.status != 0 && reply.complete();
    answer.body = reply.body;
    if (reply.result == CURLE_ABORTED_BY_CALLBACK) {
        stopped_ = true;
        return failure(QStringLiteral("中止しました"));
    }
    if (!answer.answered) {
        answer.body.clear();
        answer.status = 0;
        answer.error = reply.result == CURLE_OPERATION_TIMEDOUT ? QStringLiteral("時間内に応答がありません")
                                                                 : curl.describe(reply.result);
        if (reply.result != CURLE_OPERATION_TIMEDOUT && !reply.error_detail.isEmpty())
            answer.error += QStringLiteral(": ") + QString::fromUtf8(reply.error_detail).trimmed();
        return answer;
    }
    // The 3xx answer is returned as well, since perform() hands it on when it does not follow the
    // redirection.
    if (answer.status >= 300 && answer.status < 400 && !reply.redirect_url.isEmpty())
        *redirect = QUrl::fromEncoded(reply.redirect_url);
    return answer;
}
