/*
 * Carries out one HTTP(S) request with libcurl, either blocking in perform() or in steps that the
 * caller's event loop drives after start(). Both ways use HttpSession, which turns the request
 * into options on an easy handle, gathers status line, headers and body from libcurl's callbacks
 * and makes the reply of them. MultiTransfer puts that handle on a multi handle: libcurl names its
 * sockets and its timer to the Driver, and the caller hands each event to act() until a reply
 * comes out.
 */
#include "net/curl/curl_http.h"

#include <algorithm>
#include <utility>

#include "net/curl/curl_options.h"

namespace {

// One request's handle and what libcurl's callbacks write into; it stays in one place while the
// request runs.
class HttpSession {
public:
    // request_ is declared before body_ and so is ready when body_ takes its bound from it.
    explicit HttpSession(CurlHttpRequest request) : request_(std::move(request)), body_(request_.body_limit) {}
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sets the handle up; false with the reason in `failure` when it cannot be.
    bool prepare(CurlHttpReply* failure);
    CURL* handle() const { return handle_.get(); }
    // What came back, once libcurl has ended the transfer with `result`.
    CurlHttpReply reply(CURLcode result) const;
    bool take_request_sent() { return std::exchange(request_sent_unreported_, false); }

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static int on_prereq(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

    // libcurl reads the request's body and the setup's stop flag and deadline through pointers
    // into this copy, so it has to live, unmoved, until the transfer is over.
    const CurlHttpRequest request_;
    EasyHandle handle_;
    Slist headers_list_;
    BoundedBody body_;
    QByteArray status_line_;
    QByteArray headers_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    bool request_sent_ = false;
    bool request_sent_unreported_ = false;
};

bool HttpSession::prepare(CurlHttpReply* failure) {
    if (!make_slist(request_.headers, &headers_list_)) {
        failure->setup_failure = CurlSetupFailure::NoMemory;
        failure->result = CURLE_OUT_OF_MEMORY;
        return false;
    }
    handle_.reset(curl_easy_init());
    if (!handle_) {
        failure->setup_failure = CurlSetupFailure::NoHandle;
        failure->result = CURLE_FAILED_INIT;
        return false;
    }
    CurlOptions options(handle_.get());
    set_up_request(options, request_.setup);
    // With no redirections allowed, a 3xx comes back as the reply itself, and reply() adds the
    // address it points to.
    options.set(CURLOPT_FOLLOWLOCATION, request_.redirects > 0 ? 1L : 0L);
    if (request_.redirects > 0) options.set(CURLOPT_MAXREDIRS, request_.redirects);
    // 2TLS tries HTTP/2 over TLS only; a request in clear stays at HTTP/1.1.
    options.set(CURLOPT_HTTP_VERSION, request_.http2 ? long(CURL_HTTP_VERSION_2TLS) : long(CURL_HTTP_VERSION_1_1))
        .set(CURLOPT_USERAGENT, request_.user_agent.constData())
        .set(CURLOPT_ERRORBUFFER, error_buffer_)
        .set(CURLOPT_HEADERFUNCTION, &HttpSession::on_header)
        .set(CURLOPT_HEADERDATA, this)
        .set(CURLOPT_WRITEFUNCTION, &BoundedBody::write)
        .set(CURLOPT_WRITEDATA, &body_)
        .set(CURLOPT_PREREQFUNCTION, &HttpSession::on_prereq)
        .set(CURLOPT_PREREQDATA, this);
    if (headers_list_) options.set(CURLOPT_HTTPHEADER, headers_list_.get());
    // Changes only the method's word in the request line; whether a body goes along is settled by
    // the options below.
    if (request_.method != "GET") options.set(CURLOPT_CUSTOMREQUEST, request_.method.constData());
    if (request_.send_body) {
        // libcurl does not copy these bytes but reads them from request_ as it sends. The size is
        // given because a body may hold zero bytes, at which libcurl would otherwise take it to
        // end.
        options.set(CURLOPT_POSTFIELDS, request_.body.constData())
            .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    }
    if (request_.basic_auth) {
        options.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))
            .set(CURLOPT_USERNAME, request_.user.constData())
            .set(CURLOPT_PASSWORD, request_.password.constData());
    }
    if (!options.ok()) {
        failure->setup_failure = CurlSetupFailure::Refused;
        failure->result = options.result();
        failure->refused = options.error();
        return false;
    }
    return true;
}

// Serves failed transfers too: the status is 0 when no reply came, while whatever headers and body
// had arrived by then are still handed over.
CurlHttpReply HttpSession::reply(CURLcode result) const {
    CurlHttpReply reply;
    reply.result = result;
    CURL* handle = handle_.get();
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &reply.os_errno);
    curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &reply.verify_result);
    if (reply.status >= 300 && reply.status < 400) {
        char* location = nullptr;
        // libcurl gives this address when it did not follow the redirection itself. The string
        // belongs to the handle, hence the copy.
        if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            reply.redirect_url = QByteArray(location);
    }
    reply.status_line = status_line_;
    reply.headers = headers_;
    reply.body = body_.data;
    reply.cut = body_.cut;
    reply.error_detail = QByteArray(error_buffer_);
    return reply;
}

// libcurl hands over one whole header line per call, status lines included, so after a 301 that
// was followed to a 200 only the 200's lines are left. The bound is looked at before a line is
// added, and the last one kept may run past it: with a limit of 100 and 90 bytes held, a line of
// 30 makes 122 with its line end.
size_t HttpSession::on_header(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<HttpSession*>(self);
    const qsizetype limit = session->request_.body_limit;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A redirection's or an interim reply's lines give way to the next reply's.
        session->status_line_ = line.left(limit);
        session->headers_.clear();
    } else if (!line.isEmpty() && session->headers_.size() < limit) {
        session->headers_ += line + "\r\n";
    }
    // Lines that were dropped count as taken too, since libcurl ends the transfer on any other
    // number.
    return size * count;
}

// libcurl calls this once it is connected, just before it sends the request. take_request_sent()
// lowers the flag raised here, so it returns true at most once for a session.
int HttpSession::on_prereq(void* self, char*, char*, int, int) {
    auto* session = static_cast<HttpSession*>(self);
    // A redirection asks again; the request counts once.
    if (!session->request_sent_) session->request_sent_unreported_ = true;
    session->request_sent_ = true;
    return CURL_PREREQFUNC_OK;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

class MultiTransfer final : public CurlTransfer {
public:
    MultiTransfer(const CurlHttpRequest& request, Driver& driver) : session_(request), driver_(driver) {}
    ~MultiTransfer() override {
        // added_ is false when begin() failed before the handle was added. Taking the handle off
        // can still call on_socket(), so the driver has to outlive the transfer.
        if (multi_ && added_) curl_multi_remove_handle(multi_.get(), session_.handle());
    }

    bool begin(CurlHttpReply* failure);
    std::optional<CurlHttpReply> act(int fd, Event event) override;
    bool take_request_sent() override { return session_.take_request_sent(); }

private:
    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);

    // Declared first, so that the session's handle is taken off the multi handle and cleaned up
    // before the multi handle goes.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    HttpSession session_;
    Driver& driver_;
    bool added_ = false;
};

// The callbacks are set before the handle is added, because adding it already asks for a timer
// through on_timer(). Nothing is sent here: the transfer starts when the caller passes the first
// Timeout event to act().
bool MultiTransfer::begin(CurlHttpReply* failure) {
    multi_.reset(curl_multi_init());
    if (!multi_) {
        failure->setup_failure = CurlSetupFailure::NoHandle;
        failure->result = CURLE_FAILED_INIT;
        return false;
    }
    CURLM* multi = multi_.get();
    if (curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &MultiTransfer::on_socket) != CURLM_OK ||
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this) != CURLM_OK ||
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &MultiTransfer::on_timer) != CURLM_OK ||
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this) != CURLM_OK) {
        failure->setup_failure = CurlSetupFailure::NoHandle;
        failure->result = CURLE_FAILED_INIT;
        return false;
    }
    if (!session_.prepare(failure)) return false;
    if (curl_multi_add_handle(multi, session_.handle()) != CURLM_OK) {
        failure->setup_failure = CurlSetupFailure::NoHandle;
        failure->result = CURLE_FAILED_INIT;
        return false;
    }
    added_ = true;
    return true;
}

// For a time-out `fd` is ignored and libcurl looks at its own timers instead. on_socket() and
// on_timer() may run inside this call, so the driver must expect them. An empty result means that
// the transfer goes on and more events are needed.
std::optional<CurlHttpReply> MultiTransfer::act(int fd, Event event) {
    int events = 0;
    if (event == Event::Readable) events = CURL_CSELECT_IN;
    if (event == Event::Writable) events = CURL_CSELECT_OUT;
    int running = 0;
    curl_multi_socket_action(multi_.get(), event == Event::Timeout ? CURL_SOCKET_TIMEOUT : fd, events, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == session_.handle())
            return session_.reply(message->data.result);
    }
    return std::nullopt;
}

// CURL_POLL_REMOVE matches neither test, so the driver is given false twice for a socket that
// libcurl no longer wants watched.
int MultiTransfer::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    static_cast<MultiTransfer*>(self)->driver_.watch_socket(fd, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                                                            what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

// The value is passed on as libcurl gives it: 0 asks for a Timeout event at once, -1 for the timer
// to be dropped.
int MultiTransfer::on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<MultiTransfer*>(self)->driver_.set_timer(timeout_ms);
    return 0;
}

}  // namespace

namespace curl_http {

CurlHttpReply perform(const CurlHttpRequest& request) {
    HttpSession session(request);
    CurlHttpReply failure;
    if (!session.prepare(&failure)) return failure;
    return session.reply(curl_easy_perform(session.handle()));
}

std::unique_ptr<CurlTransfer> start(const CurlHttpRequest& request, CurlTransfer::Driver& driver, CurlHttpReply* failure) {
    // On the heap before begin(), which gives libcurl the object's address for its callbacks.
    auto transfer = std::make_unique<MultiTransfer>(request, driver);
    if (!transfer->begin(failure)) return nullptr;
    return transfer;
}

}  // namespace curl_http
