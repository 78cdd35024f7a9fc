#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>

// Where the providers with fixed hosts are reached, and what every update may take. Tests
// put stand-ins on 127.0.0.1 and their own authority here; the program uses the defaults.
struct DdnsEndpoints {
    QString duckdns = QStringLiteral("https://www.duckdns.org");
    QString dynv6 = QStringLiteral("https://dynv6.com");
    QString cloudflare = QStringLiteral("https://api.cloudflare.com");
    QString ca_file;             // PEM file trusted instead of the system's authorities; empty: the system's
    int time_limit_ms = 10000;   // one update, every request and every wait in it
};

struct HttpCall {
    QByteArray method = "GET";
    QUrl url;
    QList<QByteArray> headers;  // "Name: value"
    QByteArray body;            // sent when not empty
    QString user;               // with basic_auth: HTTP Basic authentication, over https:// only
    QString password;
    bool basic_auth = false;
};

struct HttpAnswer {
    bool answered = false;  // an HTTP status came back
    int status = 0;
    QByteArray body;        // at most kBodyLimit bytes
    QString error;          // why nothing usable came back: no answer, time-out, certificate, refusal

    bool is_success() const { return answered && status >= 200 && status < 300; }
};

// Blocking HTTP(S) requests through libcurl for one update, meant for a worker thread. Every
// request ends by the update's one deadline, wherever the peer or the name server stops
// answering, and within a fraction of a second once `stop` is set. Certificates are checked;
// a redirection is followed only to the same scheme, host and port.
class DdnsHttp {
public:
    static constexpr qsizetype kBodyLimit = 64 * 1024;

    DdnsHttp(const DdnsEndpoints& endpoints, QDeadlineTimer deadline, const std::atomic<bool>* stop = nullptr);

    HttpAnswer perform(const HttpCall& call);
    const DdnsEndpoints& endpoints() const { return endpoints_; }
    // A request was cut short, or not made, because `stop` was set: its answer says nothing
    // of the provider.
    bool stopped() const { return stopped_; }

    // The program's name and version as every request names it: "adrio/2.84".
    static QByteArray user_agent();

private:
    HttpAnswer perform_once(const HttpCall& call, const QUrl& url, QUrl* redirect);

    const DdnsEndpoints& endpoints_;
    QDeadlineTimer deadline_;
    const std::atomic<bool>* stop_;
    bool stopped_ = false;
};
