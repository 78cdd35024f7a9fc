#include "support/text_service_server.h"

#include <QSslSocket>

#include <memory>

TextServiceServer::TextServiceServer(QObject* parent) : QTcpServer(parent) {}

bool TextServiceServer::listen_on_loopback(quint16 port) { return listen(QHostAddress::LocalHost, port); }

void TextServiceServer::set_certificate(const QSslCertificate& certificate, const QSslKey& key) {
    certificate_ = certificate;
    key_ = key;
}

void TextServiceServer::set_reply(const QByteArray& body, int status) {
    body_ = body;
    status_ = status;
}

QUrl TextServiceServer::url(const QString& path) const {
    const QString scheme = certificate_.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(serverPort()) + path);
}

void TextServiceServer::incomingConnection(qintptr descriptor) {
    ++connections_;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] { on_ready_read(socket, buffer.get()); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate ends the handshake; the socket just goes.
    connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
    if (certificate_.isNull()) return;
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->startServerEncryption();
}

void TextServiceServer::on_ready_read(QSslSocket* socket, QByteArray* buffer) {
    *buffer += socket->readAll();
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    requests_.append(buffer->left(end + 4));
    buffer->clear();
    if (mode_ == Mode::Silent) return;
    const QByteArray reason = status_ == 200 ? "OK" : status_ == 404 ? "Not Found" : "Service Unavailable";
    socket->write("HTTP/1.1 " + QByteArray::number(status_) + ' ' + reason +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body_.size()) +
                  "\r\nConnection: close\r\n\r\n" + body_);
    socket->disconnectFromHost();
}
