#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

#include "core/cp932.h"
#include "core/ip_address.h"

class HostLookup;
class QSocketNotifier;

// The program's TCP client (the checker pages, the version check): a non-blocking connect,
// one send, data arrival on the event loop, received bytes decoded from CP932.
class TcpClient : public QObject {
    Q_OBJECT
public:
    enum class State { Unconnected, LookingUp, Connecting, Connected };

    explicit TcpClient(QObject* parent = nullptr);
    ~TcpClient() override;

    void set_remote_host(const QString& host);
    void set_remote_port(quint16 port);
    void set_local_port(quint16 port);  // 0: the system chooses
    void close();  // harmless when nothing is open
    void connect_to(const QString& host);  // returns at once; IPv4 only
    // Sends the text as CP932 bytes; false when the connection is not established.
    bool send_data(const QString& text);
    // Every byte waiting, decoded from CP932.
    QString get_data();
    State state() const;
    // Why the connection is not up, in the words of the log: no answer yet, the name not
    // resolved, or the system's error for the last address tried; empty when none is known.
    QString failure_cause() const;
    // Received bytes held at most; the sender is held back beyond it, so a reply that never
    // ends cannot fill the memory. Only the first block of a reply is ever used.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    // The machine's first IPv4 address that is up and not loopback; "127.0.0.1" on a machine
    // whose only interface is loopback.
    static QString local_ip();

    struct InterfaceAddress {
        bool up = false;
        bool loopback_interface = false;
        IpAddress ip;
    };
    // local_ip's choice among the addresses of the interfaces, in the system's order.
    static QString pick_local_ip(const QList<InterfaceAddress>& addresses);

Q_SIGNALS:
    void data_arrival(qint64 bytes_waiting);

private:
    class Connection;

    void drop_socket();

    QString remote_host_;
    quint16 remote_port_ = 80;
    quint16 local_port_ = 0;
    // A fresh connection each time, so that nothing of an abandoned one reaches the handlers.
    Connection* connection_ = nullptr;
    cp932::Decoder decoder_;
};
