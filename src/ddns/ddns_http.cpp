#include "ddns/ddns_http.h"

#include <memory>

#include "net/curl_library.h"
#include "net/curl_setup.h"

namespace {

constexpr int kRedirectLimit = 5;

struct EasyDeleter {
    void operator()(CURL* handle) const { CurlLibrary::get()->easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { CurlLibrary::get()->slist_free_all(list); }
};

// libcurl asks this at every step, the name lookup included, and at least once a second.
int stop_when_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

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

DdnsHttp::DdnsHttp(const DdnsEndpoints& endpoints, QDeadlineTimer deadline, const std::atomic<bool>* stop)
    : endpoints_(endpoints), deadline_(deadline), stop_(stop) {}

QByteArray DdnsHttp::user_agent() { return QByteArrayLiteral("adrio/" ADRIO_VERSION); }

HttpAnswer DdnsHttp::perform(const HttpCall& call) {
    if (CurlLibrary::get() == nullptr) return failure(QStringLiteral("curl を読み込めません: ") + CurlLibrary::load_error());
    QUrl url = call.url;
    for (int hop = 0;; ++hop) {
        QUrl redirect;
        HttpAnswer answer = perform_once(call, url, &redirect);
        // Elsewhere, the answer stands as it came: the request and its credentials stay here.
        if (redirect.isEmpty() || hop == kRedirectLimit || !same_origin(url, redirect)) return answer;
        url = redirect;
    }
}

HttpAnswer DdnsHttp::perform_once(const HttpCall& call, const QUrl& url, QUrl* redirect) {
    const CurlLibrary& curl = *CurlLibrary::get();
    const QString scheme = url.scheme();
    if (scheme != u"https" && scheme != u"http") return failure(QStringLiteral("https:// か http:// の URL ではありません"));
    if (call.basic_auth && scheme != u"https") return failure(QStringLiteral("認証情報は https:// でしか送りません"));
    const qint64 left_ms = deadline_.remainingTime();
    if (left_ms == 0) return failure(QStringLiteral("時間内に応答がありません"));
    if (stop_ != nullptr && stop_->load()) {
        stopped_ = true;
        return failure(QStringLiteral("中止しました"));
    }

    std::unique_ptr<CURL, EasyDeleter> session(curl.easy_init());
    if (!session) return failure(QStringLiteral("curl を開始出来ません"));
    CURL* handle = session.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const QByteArray& header : call.headers) {
        curl_slist* appended = curl.slist_append(headers.get(), header.constData());
        if (appended == nullptr) return failure(QStringLiteral("メモリが足りません"));
        headers.release();
        headers.reset(appended);
    }

    const QByteArray agent = user_agent();
    const QByteArray user = call.user.toUtf8();
    const QByteArray password = call.password.toUtf8();
    const long time_ms = left_ms < 0 ? 0 : static_cast<long>(left_ms < 1 ? 1 : left_ms);
    BoundedBody body(kBodyLimit);
    char error_buffer[CURL_ERROR_SIZE] = {};

    CurlRequestSetup setup;
    setup.url = url.toEncoded();
    setup.protocols = scheme.toLatin1();
    setup.time_limit_ms = time_ms;
    setup.connect_limit_ms = time_ms;
    setup.family = CurlFamily::V4;
    setup.ca_file = endpoints_.ca_file.toLocal8Bit();
    CurlOptions options(curl, handle);
    set_up_request(options, setup);
    options.set(CURLOPT_FOLLOWLOCATION, 0L)
        .set(CURLOPT_USERAGENT, agent.constData())
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        .set(CURLOPT_ERRORBUFFER, error_buffer)
        .set(CURLOPT_WRITEFUNCTION, &BoundedBody::write)
        .set(CURLOPT_WRITEDATA, &body);
    if (stop_ != nullptr) {
        options.set(CURLOPT_NOPROGRESS, 0L)
            .set(CURLOPT_XFERINFOFUNCTION, &stop_when_asked)
            .set(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop_));
    }
    if (headers) options.set(CURLOPT_HTTPHEADER, headers.get());
    if (call.method != "GET") options.set(CURLOPT_CUSTOMREQUEST, call.method.constData());
    if (!call.body.isEmpty() || call.method == "POST" || call.method == "PATCH") {
        options.set(CURLOPT_POSTFIELDS, call.body.constData())
            .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    }
    if (call.basic_auth) {
        options.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))
            .set(CURLOPT_USERNAME, user.constData())
            .set(CURLOPT_PASSWORD, password.constData());
    }
    if (!options.ok()) return failure(QStringLiteral("curl を設定出来ません: ") + options.error());

    const CURLcode result = curl.easy_perform(handle);
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    HttpAnswer answer;
    answer.status = static_cast<int>(status);
    answer.answered = status != 0 && body.complete(result);
    answer.body = body.data;
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        stopped_ = true;
        return failure(QStringLiteral("中止しました"));
    }
    if (!answer.answered) {
        answer.body.clear();
        answer.status = 0;
        answer.error = result == CURLE_OPERATION_TIMEDOUT ? QStringLiteral("時間内に応答がありません")
                                                           : QString::fromUtf8(curl.easy_strerror(result));
        if (result != CURLE_OPERATION_TIMEDOUT && error_buffer[0] != '\0')
            answer.error += QStringLiteral(": ") + QString::fromUtf8(error_buffer).trimmed();
        return answer;
    }
    if (answer.status >= 300 && answer.status < 400) {
        char* location = nullptr;
        curl.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr) *redirect = QUrl::fromEncoded(QByteArray(location));
    }
    return answer;
}
