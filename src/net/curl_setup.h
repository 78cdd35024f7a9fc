#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include "net/curl_library.h"

// The one place where a libcurl request of the program is set up. Each use (an address
// service, a DDNS update, a mail session) describes what it needs in a CurlRequestSetup and sets
// the options of its own protocol through the same CurlOptions, so that every option's result is
// checked: the first one libcurl refuses fails the request, and error() says which.

// Sets options on one easy handle, stopping at the first that libcurl refuses.
class CurlOptions {
public:
    CurlOptions(const CurlLibrary& curl, CURL* handle) : curl_(curl), handle_(handle) {}

    template <typename Value>
    CurlOptions& set(CURLoption option, Value value) {
        if (result_ != CURLE_OK) return *this;
        result_ = curl_.easy_setopt(handle_, option, value);
        if (result_ != CURLE_OK) refused_ = option;
        return *this;
    }

    bool ok() const { return result_ == CURLE_OK; }
    CURLcode result() const { return result_; }
    // Which option was refused and why; empty while every option has been taken.
    QString error() const;

private:
    const CurlLibrary& curl_;
    CURL* handle_;
    CURLcode result_ = CURLE_OK;
    CURLoption refused_{};
};

enum class CurlProxy {
    FromEnvironment,  // libcurl's own choice: the proxy variables of the environment
    None,             // always straight to the server
};

enum class CurlFamily { Any, V4, V6 };

struct CurlRequestSetup {
    QByteArray url;
    QByteArray protocols;           // "http,https", "smtp", ...
    QByteArray redirect_protocols;  // empty: libcurl's default
    long time_limit_ms = 0;         // the whole request, name lookup included
    long connect_limit_ms = 0;      // up to the connection
    CurlProxy proxy = CurlProxy::FromEnvironment;
    CurlFamily family = CurlFamily::Any;
    bool verify_peer = true;        // the name is checked in every case
    QByteArray ca_file;             // a PEM file of authorities instead of the system's; empty: none
    const curl_blob* ca_blob = nullptr;  // PEM authorities in memory; nullptr: none
    bool ca_blob_alone = false;     // the blob replaces the system's certificate folder too
};

// Applies the setup: URL, protocols, time limits with quick exit (a lookup still under way at
// the limit does not hold the request), no signals, proxy policy, address family and the
// certificate checks.
void set_up_request(CurlOptions& options, const CurlRequestSetup& setup);

// A reply's body, kept up to a bound; what lies beyond it ends the transfer unread (libcurl then
// ends with CURLE_WRITE_ERROR and cut is set).
struct BoundedBody {
    explicit BoundedBody(qsizetype bound) : limit(bound) {}

    qsizetype limit;
    QByteArray data;
    bool cut = false;

    // libcurl's write callback, with a BoundedBody as its data.
    static size_t write(char* bytes, size_t size, size_t count, void* body);
    // Whether the transfer ended well, or was ended by the bound.
    bool complete(CURLcode result) const { return result == CURLE_OK || (result == CURLE_WRITE_ERROR && cut); }
};
