#include "acquisition/tcp_client.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

TcpClient::TcpClient(QObject* parent) : QObject(parent) {}

void TcpClient::set_remote_host(const QString& host) { remote_host_ = host; }

void TcpClient::set_remote_port(quint16 port) { remote_port_ = port; }

void TcpClient::set_local_port(quint16 port) { local_port_ = port; }

void TcpClient::close() { drop_socket(); }

void TcpClient::drop_socket() {
    if (socket_ == nullptr) return;
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
    decoder_ = cp932::Decoder();
}

void TcpClient::connect_to(const QString& host) {
    drop_socket();
    remote_host_ = host;
    socket_ = new QTcpSocket(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        if (socket_ != nullptr) Q_EMIT data_arrival(socket_->bytesAvailable());
    });
    // Errors are not handled here: a connection that does not come up shows as a failed send.
    if (local_port_ != 0) socket_->bind(QHostAddress::AnyIPv4, local_port_);
    // IPv4 only: over IPv6 a checker would see, and print, an address of another kind.
    socket_->connectToHost(remote_host_, remote_port_, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

bool TcpClient::send_data(const QString& text) {
    if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray bytes = cp932::encode(text);
    return socket_->write(bytes) == bytes.size();
}

QString TcpClient::get_data() {
    if (socket_ == nullptr) return QString();
    return decoder_.feed(socket_->readAll());
}

QString TcpClient::local_ip() {
    QList<InterfaceAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses.append({flags.testFlag(QNetworkInterface::IsUp), flags.testFlag(QNetworkInterface::IsLoopBack),
                              entry.ip()});
    }
    return pick_local_ip(addresses);
}

QString TcpClient::pick_local_ip(const QList<InterfaceAddress>& addresses) {
    for (const InterfaceAddress& a : addresses) {
        if (a.up && !a.loopback_interface && a.ip.protocol() == QAbstractSocket::IPv4Protocol && !a.ip.isLoopback())
            return a.ip.toString();
    }
    // What the system reports for itself when it has no other address.
    return QStringLiteral("127.0.0.1");
}
