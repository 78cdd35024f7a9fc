#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QtPlugin>

#include <atomic>
#include <memory>
#include <optional>

// Only libcurl's result codes and constants: every libcurl function is called inside the plugin.
#include <curl/curl.h>

// Every libcurl request of the program, as the plugin `plugins/adrio-curl.so` serves it. The
// plugin links libcurl and is loaded by the first request (net/curl_loader.h), so that a program
// that sends no mail and asks no HTTPS service maps neither libcurl nor the TLS, HTTP/2, LDAP and
// SSH libraries it brings. Each use describes its request here; the plugin sets every option
// itself and checks each one's result, so the first option libcurl refuses fails the request.

enum class CurlProxy {
    FromEnvironment,  // libcurl's own choice: the proxy variables of the environment
    None,             // always straight to the server
};

enum class CurlFamily { Any, V4, V6 };

// What every request has: where it goes, which protocols it may speak, how long it may take,
// and whom it trusts.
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
    QByteArray ca_pem;              // PEM authorities in memory; empty: none
    bool ca_pem_alone = false;      // the PEM text replaces the system's certificate folder too
    // Set from another thread, it ends the request within about a second, at any step.
    const std::atomic<bool>* stop = nullptr;
    // Also bounds each wait for a server's reply, which libcurl's own time limits leave open
    // for some protocols; the request then ends with CURLE_ABORTED_BY_CALLBACK.
    const QDeadlineTimer* reply_deadline = nullptr;
};

// Why a request was never made.
enum class CurlSetupFailure {
    None,
    NoHandle,  // libcurl gave no handle
    NoMemory,  // a list for libcurl could not be made
    Refused,   // libcurl refused an option: `refused` names it
};

struct CurlHttpRequest {
    CurlRequestSetup setup;
    QByteArray method = "GET";
    QList<QByteArray> headers;  // "Name: value"
    QByteArray body;
    bool send_body = false;     // the body goes out even when empty
    QByteArray user;            // with basic_auth: HTTP Basic authentication
    QByteArray password;
    bool basic_auth = false;
    QByteArray user_agent;
    bool http2 = false;         // HTTP/2 over TLS where the server offers it; else HTTP/1.1
    long redirects = 0;         // how many redirections are followed; 0: none
    qsizetype body_limit = 64 * 1024;
};

struct CurlHttpReply {
    CurlSetupFailure setup_failure = CurlSetupFailure::None;
    QString refused;         // which option libcurl refused, and why
    CURLcode result = CURLE_OK;
    long status = 0;         // 0: no HTTP status came back
    QByteArray status_line;  // the last reply's, as "HTTP/1.1 200 OK"
    QByteArray headers;      // the last reply's header lines, each ending in CRLF, up to the body's limit
    QByteArray body;         // up to the limit
    bool cut = false;        // the body went past the limit and the transfer was ended there
    QByteArray redirect_url; // where a redirection not followed leads
    QByteArray error_detail; // libcurl's words on a failure
    long os_errno = 0;       // the system's error of a failed connection
    long verify_result = 0;  // the certificate check's verdict (OpenSSL's X509_V_ERR_ number)

    bool made() const { return setup_failure == CurlSetupFailure::None; }
    // Whether the transfer ended well, or was ended by the body's limit.
    bool complete() const { return result == CURLE_OK || (result == CURLE_WRITE_ERROR && cut); }
};

// One SMTP session, from connecting to QUIT.
struct CurlSmtpSession {
    enum class Tls { None, WhenOffered, Required };

    CurlRequestSetup setup;
    QByteArray resolve;  // "host:port:addresses", where the session must connect; empty: anywhere
    Tls tls = Tls::None;
    QByteArray user;     // a login when not empty
    QByteArray password;
    QByteArray mail_from;
    QList<QByteArray> recipients;
    QByteArray message;
};

struct CurlSmtpOutcome {
    CurlSetupFailure setup_failure = CurlSetupFailure::None;
    CURLcode result = CURLE_OK;  // also the refusal's, when an option was refused
    QString refused;
    QByteArray error_detail;     // libcurl's words on a failure
    QByteArray last_reply;       // the server's latest reply before QUIT, a multi-line one joined by " / "
};

// What a TLS handshake showed of the server's first certificate, as libcurl's certificate
// information lists it ("Subject:...", "Cert:-----BEGIN...").
struct CurlCertificateOutcome {
    bool made = false;
    CURLcode result = CURLE_OK;
    QList<QByteArray> fields;  // empty: no certificate
};

// A transfer driven by the event loop. The plugin asks its driver to watch sockets and to keep
// a timer, from inside start() and act(); the driver hands back what it saw through act().
class CurlTransfer {
public:
    class Driver {
    public:
        // Watches the socket for the directions wanted, and no longer for the others.
        virtual void watch_socket(int fd, bool read, bool write) = 0;
        // act(Timeout) is due after this long; negative: no time-out is due.
        virtual void set_timer(long timeout_ms) = 0;

    protected:
        ~Driver() = default;
    };

    enum class Event { Timeout, Readable, Writable };

    virtual ~CurlTransfer() = default;
    // The reply, once the transfer has ended.
    virtual std::optional<CurlHttpReply> act(int fd, Event event) = 0;
    // Whether the request has gone out since the last time this was asked; a redirection's
    // request does not count again.
    virtual bool take_request_sent() = 0;
};

class CurlService {
public:
    virtual ~CurlService() = default;

    // Why libcurl cannot serve (it could not be initialised); empty when it can.
    virtual QString unavailable() const = 0;

    // Blocking requests, for a worker thread; the setup's limits, stop and deadline bound them.
    virtual CurlHttpReply perform(const CurlHttpRequest& request) = 0;
    virtual CurlSmtpOutcome send(const CurlSmtpSession& session) = 0;
    // A session that takes TLS (verifying the name only when the setup asks) and ends there,
    // before any login or mail.
    virtual CurlCertificateOutcome server_certificate(const CurlSmtpSession& session) = 0;

    // A transfer on the event loop; nullptr when it cannot start, with the reason in `failure`.
    virtual std::unique_ptr<CurlTransfer> start(const CurlHttpRequest& request, CurlTransfer::Driver& driver,
                                                CurlHttpReply* failure) = 0;

    // libcurl's words for a result.
    virtual QString describe(CURLcode result) const = 0;
    // The file of authorities libcurl trusts by default; empty when it has none.
    virtual QByteArray system_authorities_file() const = 0;
    // The protocols this libcurl speaks, a list ending in nullptr; it lives as long as the program.
    virtual const char* const* protocols() const = 0;
};

#define ADRIO_CURL_SERVICE_IID "jp.example.adrio.CurlService/1"
Q_DECLARE_INTERFACE(CurlService, ADRIO_CURL_SERVICE_IID)
