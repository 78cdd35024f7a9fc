/*
 * Runs one query at a time: start() connects and arms the timer, whose tick sends the request. The
 * first data to arrive ends the query with answered(), a refused send with failed().
 */
#include "net/version_query.h"

VersionQuery::VersionQuery(QObject* parent) : QObject(parent), winsock11_(this), timer_verup_(this) {
    timer_verup_.setObjectName(QStringLiteral("Timer_verup"));
    winsock11_.setObjectName(QStringLiteral("Winsock11"));
    connect(&timer_verup_, &QTimer::timeout, this, &VersionQuery::send_request);
    connect(&winsock11_, &TcpClient::data_arrival, this, [this](qint64) { data_arrival(); });
}

void VersionQuery::start(const VersionSite& site) {
    close_connection();
    target_ = site.version_file_target();
    winsock11_.set_remote_port(site.port);
    winsock11_.set_remote_host(site.host);
    winsock11_.connect_to(site.host);
    timer_verup_.start(kSendDelayMs);
}

void VersionQuery::send_request() {
    // The timer repeats unless stopped, and would send the request again every 2000 ms.
    timer_verup_.stop();
    const QString request = QStringLiteral("GET ") + target_ + QStringLiteral("\r\n\r\n");
    if (!winsock11_.send_data(request)) {
        close_connection();
        Q_EMIT failed();
    }
}

void VersionQuery::data_arrival() {
    // Read before closing, which discards the connection with its unread bytes.
    const QString reply = winsock11_.get_data();
    timer_verup_.stop();
    close_connection();
    Q_EMIT answered(reply);
}

void VersionQuery::stop() {
    timer_verup_.stop();
    close_connection();
}

void VersionQuery::close_connection() {
    winsock11_.close();
    winsock11_.set_local_port(0);
}
