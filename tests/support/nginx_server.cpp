/*
 * Writes an nginx configuration into a temporary folder, runs nginx on it as a child process and
 * reads its access log back. start() picks the port that url() later puts into addresses, so url()
 * is of use only after start() has succeeded. requests() reads the log file anew each time, and
 * the destructor kills the process before the folder is removed.
 */
#include "support/nginx_server.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

constexpr const char* kProgram = "/usr/sbin/nginx";

// A port free on both loopback addresses at the time of asking.
quint16 free_dual_stack_port() {
    // The system picks the IPv4 port and the IPv6 listener then tries the same number; if that is
    // taken, a new pair is tried, up to 20 times. Both listeners close on return, which frees the
    // port for nginx. 0 means that no attempt succeeded.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer ipv4;
        QTcpServer ipv6;
        if (ipv4.listen(QHostAddress::LocalHost, 0) && ipv6.listen(QHostAddress::LocalHostIPv6, ipv4.serverPort()))
            return ipv4.serverPort();
    }
    return 0;
}

// Shows only that a TCP connection is accepted within a second; no TLS handshake is made and no
// request is sent.
bool answers(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

}  // namespace

NginxServer::~NginxServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
}

bool NginxServer::installed() { return QFile::exists(QString::fromLatin1(kProgram)); }

bool NginxServer::start(const QString& certificate_file, const QString& key_file, QString* why) {
    port_ = free_dual_stack_port();
    const QString prefix = dir_.path();
    const QString port = QString::number(port_);
    // With "daemon off" and "master_process off" nginx stays the one process that QProcess
    // started, so its state and kill() apply to the server itself. The pid, log and temporary
    // paths all lie in the folder, so no system directory has to be writable. $server_addr is the
    // address the connection came to: "::1" selects %6, any other address %5. The arguments are
    // filled in together, so a percent sign in a path is not taken for a placeholder.
    const QString config = QStringLiteral(R"(daemon off;
master_process off;
pid %1/nginx.pid;
error_log %1/error.log;
events {}
http {
    log_format requests '$server_protocol $server_addr';
    access_log %1/access.log requests;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    map $server_addr $answer {
        default "%5";
        "::1" "%6";
    }
    server {
        listen 127.0.0.1:%2 ssl http2;
        listen [::1]:%2 ssl http2;
        ssl_certificate %3;
        ssl_certificate_key %4;
        default_type text/plain;
        location = /unavailable { return 503 "203.0.113.5\n"; }
        location / { return 200 "$answer\n"; }
    }
}
)")
                               .arg(prefix, port, certificate_file, key_file, QLatin1String(kIpv4Answer),
                                    QLatin1String(kIpv6Answer));
    QFile file(prefix + QStringLiteral("/nginx.conf"));
    // A port of 0 is caught here, before the file is opened.
    if (port_ == 0 || !file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        *why = QStringLiteral("could not prepare nginx's configuration");
        return false;
    }
    // Closing flushes the text to disk before nginx reads it.
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -e names the error log on the command line, so errors from before the configuration is read
    // land in the folder too.
    process_.start(QString::fromLatin1(kProgram), {QStringLiteral("-p"), prefix, QStringLiteral("-c"), file.fileName(),
                                                   QStringLiteral("-e"), prefix + QStringLiteral("/error.log")});
    // The wait ends when the port answers or when nginx exits, so a bad configuration does not use
    // up the whole time; the last test tells the two apart.
    if (!process_.waitForStarted() ||
        !QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning || answers(port_); }, kWaitMs) ||
        process_.state() == QProcess::NotRunning) {
        QFile log(prefix + QStringLiteral("/error.log"));
        *why = QStringLiteral("nginx did not start: ") + QString::fromLocal8Bit(process_.readAll()) +
               (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
        return false;
    }
    return true;
}

QUrl NginxServer::url(const QString& path, const QString& host) const {
    return QUrl(QStringLiteral("https://") + host + u':' + QString::number(port_) + path);
}

// Gives an empty list when the log cannot be opened.
QStringList NginxServer::requests() const {
    QFile log(dir_.path() + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
