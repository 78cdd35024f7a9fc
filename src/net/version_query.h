#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "net/tcp_client.h"
#include "net/version_site.h"

// Asks the maker's site for the newest version number: connects, sends the request two seconds
// later, and takes the first block of the reply as the answer. No window of its own: the
// version check window shows what it hears.
class VersionQuery final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSendDelayMs = 2000;

    explicit VersionQuery(QObject* parent = nullptr);

    // (Re)starts a query of `site`.
    void start(const VersionSite& site);
    // Timer_verup's tick: sends the request.
    void send_request();
    // Ends the query; nothing more is heard of it.
    void stop();

    QTimer& timer_verup() { return timer_verup_; }

Q_SIGNALS:
    // The first block of the reply, even one that came before the request went out.
    void answered(const QString& reply);
    // The request could not be sent.
    void failed();

private:
    void data_arrival();
    void close_connection();

    TcpClient winsock11_;
    QTimer timer_verup_;
    QString target_;
};
