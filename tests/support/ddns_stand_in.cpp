/*
 * Plays an HTTP server with one request per connection. incomingConnection() wraps the descriptor
 * in a socket, fixes the connection's mode and starts TLS if there is a certificate;
 * on_ready_read() gathers bytes until head and body are complete, records the request, asks the
 * handler and closes. The certificate also decides the scheme in origin(), so it is set before a
 * client asks for that or connects.
 */
#include "support/ddns_stand_in.h"

#include <QSslSocket>

#include <memory>

QString DdnsStandIn::Request::query(const QString& key) const {
    const qsizetype mark = target.indexOf('?');
    if (mark < 0) return {};
    // For "/update?host=a%2Eb" the key "host" gives "a.b". A plus sign stays a plus sign.
    return QUrlQuery(QString::fromLatin1(target.mid(mark + 1))).queryItemValue(key, QUrl::FullyDecoded);
}

DdnsStandIn::DdnsStandIn(QObject* parent) : QTcpServer(parent) {}

bool DdnsStandIn::listen_on_loopback() { return listen(QHostAddress::LocalHost, 0); }

void DdnsStandIn::set_certificate(const QSslCertificate& certificate, const QSslKey& key) {
    certificate_ = certificate;
    key_ = key;
}

void DdnsStandIn::set_reply(const QByteArray& body, int status) {
    // Takes the place of any handler set before; body and status are copied into the new one.
    set_handler([body, status](const Request&) { return Reply{status, body, {}}; });
}

QString DdnsStandIn::origin() const {
    return (certificate_.isNull() ? QStringLiteral("http://") : QStringLiteral("https://")) + host_port();
}

QString DdnsStandIn::host_port() const { return QStringLiteral("127.0.0.1:") + QString::number(serverPort()); }

void DdnsStandIn::incomingConnection(qintptr descriptor) {
    ++connections_;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // With mode_from_ at 2, connection 1 is answered and connection 2 gets mode_. The value is
    // captured below, so a later set_mode() does not touch this connection.
    const Mode mode = connections_ >= mode_from_ ? mode_ : Mode::Answer;
    // Nothing is connected to the socket, so it stays as a child of this server until the server
    // is destroyed.
    if (mode == Mode::Mute) return;
    // A request may come in several pieces. The lambda shares ownership of the buffer, which
    // therefore lasts as long as the connection's handler.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, mode] { on_ready_read(socket, buffer.get(), mode); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
    if (certificate_.isNull()) return;
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->startServerEncryption();
}

void DdnsStandIn::on_ready_read(QSslSocket* socket, QByteArray* buffer, Mode mode) {
    *buffer += socket->readAll();
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    Request request;
    // The carriage return left at the end of each line goes with trimmed().
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped, and a repeated name keeps its last
        // value. Lower case makes the lookup of content-length work however the client spells it.
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's CRLF CRLF: a head of 100 bytes and a body of 20 need 124 bytes.
    if (buffer->size() < end + 4 + length) return;
    request.body = buffer->mid(end + 4, length);
    // Emptied so that bytes arriving later cannot record the same request again.
    buffer->clear();
    requests_.append(request);
    if (mode == Mode::Silent) return;
    // Without a handler the answer is status 200 with an empty body.
    const Reply reply = handler_ ? handler_(request) : Reply{};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stand-in\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const QByteArray& header : reply.headers) head += header + "\r\n";
    socket->write(head + "\r\n" + reply.body);
    socket->disconnectFromHost();
}
