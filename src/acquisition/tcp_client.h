#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include "core/cp932.h"

// The TCP client of the acquisition: a non-blocking connect, one send, data arrival on
// the event loop, received bytes decoded from CP932.
class TcpClient : public QObject {
    Q_OBJECT
public:
    explicit TcpClient(QObject* parent = nullptr);

    void set_remote_host(const QString& host);
    void set_remote_port(quint16 port);
    void set_local_port(quint16 port);  // 0: the system chooses
    void close();  // harmless when nothing is open
    void connect_to(const QString& host);  // returns at once
    // Sends the text as CP932 bytes; false when the connection is not established.
    bool send_data(const QString& text);
    // Every byte waiting, decoded from CP932.
    QString get_data();
    // The machine's first IPv4 address that is up and not loopback; empty when none.
    static QString local_ip();

Q_SIGNALS:
    void data_arrival(qint64 bytes_waiting);

private:
    void drop_socket();

    QString remote_host_;
    quint16 remote_port_ = 80;
    quint16 local_port_ = 0;
    // A fresh socket per connection, so that nothing of an abandoned one reaches the handlers.
    QTcpSocket* socket_ = nullptr;
    cp932::Decoder decoder_;
};
