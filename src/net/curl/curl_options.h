#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include <curl/curl.h>

#include "net/curl_service.h"

// Sets options on one easy handle, stopping at the first that libcurl refuses.
class CurlOptions {
public:
    explicit CurlOptions(CURL* handle) : handle_(handle) {}

    template <typename Value>
    CurlOptions& set(CURLoption option, Value value) {
        if (result_ != CURLE_OK) return *this;
        result_ = curl_easy_setopt(handle_, option, value);
        if (result_ != CURLE_OK) refused_ = option;
        return *this;
    }

    bool ok() const { return result_ == CURLE_OK; }
    CURLcode result() const { return result_; }
    // Which option was refused and why; empty while every option has been taken.
    QString error() const;

private:
    CURL* handle_;
    CURLcode result_ = CURLE_OK;
    CURLoption refused_{};
};

// Applies what every request has: URL, protocols, time limits with quick exit (a lookup still
// under way at the limit does not hold the request), no signals, proxy policy, address family,
// the certificate checks, and the stop flag and reply deadline. `setup` must outlive the request.
void set_up_request(CurlOptions& options, const CurlRequestSetup& setup);

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The lines as one libcurl list; false when memory runs out.
bool make_slist(const QList<QByteArray>& lines, Slist* list);

// A reply's body, kept up to a bound; what lies beyond it ends the transfer unread (libcurl then
// ends with CURLE_WRITE_ERROR and cut is set).
struct BoundedBody {
    explicit BoundedBody(qsizetype bound) : limit(bound) {}

    qsizetype limit;
    QByteArray data;
    bool cut = false;

    // libcurl's write callback, with a BoundedBody as its data.
    static size_t write(char* bytes, size_t size, size_t count, void* body);
};
