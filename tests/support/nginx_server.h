#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// nginx as a real HTTPS text service, an instance of the test's own with its configuration,
// logs and prefix in a temporary folder. It listens on one port of both 127.0.0.1 and ::1 with
// TLS and HTTP/2 and answers "/" with an address that tells the families apart: 203.0.113.4
// over IPv4, 2001:db8::6 over IPv6; "/unavailable" answers 503. Stopped when it goes.
class NginxServer {
public:
    static constexpr const char* kIpv4Answer = "203.0.113.4";
    static constexpr const char* kIpv6Answer = "2001:db8::6";

    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool installed();
    // Started with this certificate and key, and answering; false, with the reason, otherwise.
    bool start(const QString& certificate_file, const QString& key_file, QString* why);

    quint16 port() const { return port_; }
    QUrl url(const QString& path = QStringLiteral("/"), const QString& host = QStringLiteral("127.0.0.1")) const;
    // One line per request: the protocol and the address it came to, as "HTTP/2.0 127.0.0.1".
    QStringList requests() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};
