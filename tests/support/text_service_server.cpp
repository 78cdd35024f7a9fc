/*
 * Takes each connection as a QSslSocket with a buffer of its own and answers from the status and
 * body held by the server. incomingConnection() picks the HTTP/1.1 or HTTP/2 reader and starts TLS
 * when there is a certificate, so those settings must be made before a client connects. The
 * readers record the request and consult mode_ again when replying. All of it runs from socket
 * signals and needs a running event loop.
 */
#include "support/text_service_server.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {

// The fixed 24 bytes every HTTP/2 client sends before its first frame.
const QByteArray kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr int kHttp2FrameHead = 9;
enum Http2Type : char { kData = 0, kHeaders = 1, kSettings = 4 };
// kEndStream and kAck share a value; the frame type decides which is meant.
enum Http2Flag : char { kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4 };

// A frame head is a 24-bit length, type, flags and a 32-bit stream number, high byte first. A
// payload of 5 bytes starts with 00 00 05; the head's own 9 bytes are not counted.
QByteArray http2_frame(char type, char flags, quint32 stream, const QByteArray& payload) {
    const auto length = static_cast<quint32>(payload.size());
    QByteArray frame;
    frame.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    frame.append(type).append(flags);
    frame.append(char(stream >> 24)).append(char(stream >> 16)).append(char(stream >> 8)).append(char(stream));
    return frame + payload;
}

// ":status" as a literal field without indexing, its name by index 8 of HPACK's static table.
QByteArray hpack_status(int status) {
    // For 200 this gives 08, 03 and then "200". The length byte's top bit stays clear, which marks
    // the text as not Huffman coded.
    const QByteArray digits = QByteArray::number(status);
    return QByteArray(1, 0x08) + char(digits.size()) + digits;
}
// "content-type: text/plain", its name by index 31 (15 in the first byte, 16 in the next).
const QByteArray kHpackTextPlain = QByteArrayLiteral("\x0f\x10" "\x0a" "text/plain");

QByteArray reason_for(int status) {
    return status == 200 ? "OK" : status == 404 ? "Not Found" : "Service Unavailable";
}

}  // namespace

TextServiceServer::TextServiceServer(QObject* parent) : QTcpServer(parent) {}

bool TextServiceServer::listen_on_loopback(quint16 port) { return listen(QHostAddress::LocalHost, port); }

bool TextServiceServer::listen_on_ipv6_loopback(quint16 port) { return listen(QHostAddress::LocalHostIPv6, port); }

void TextServiceServer::set_certificate(const QSslCertificate& certificate, const QSslKey& key) {
    certificate_ = certificate;
    key_ = key;
}

void TextServiceServer::set_reply(const QByteArray& body, int status) {
    body_ = body;
    status_ = status;
}

QUrl TextServiceServer::url(const QString& path, const QString& host) const {
    const QString scheme = certificate_.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    // The host is inserted as written, so an IPv6 address has to come in brackets.
    return QUrl(scheme + QStringLiteral("://") + host + u':' + QString::number(serverPort()) + path);
}

void TextServiceServer::incomingConnection(qintptr descriptor) {
    // Counted before anything can fail, so connections that never send a request are included.
    ++connections_;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate ends the handshake; the socket just goes.
    connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
    // No reader is attached and no handshake begins, so the client waits until it gives up.
    if (mode_ == Mode::NoHandshake) return;
    // The lambda below holds the buffer, which therefore lives as long as the socket's connection
    // to it.
    auto buffer = std::make_shared<QByteArray>();
    if (http2_only_) {
        connect(socket, &QSslSocket::encrypted, this, [socket] {
            if (socket->sslConfiguration().nextNegotiatedProtocol() != "h2") {
                socket->abort();
                return;
            }
            // HTTP/2 requires the server's first frame to be SETTINGS; an empty one keeps the
            // defaults.
            socket->write(http2_frame(kSettings, 0, 0, {}));
        });
        connect(socket, &QSslSocket::readyRead, this,
                [this, socket, buffer] { on_http2_ready_read(socket, buffer.get()); });
    } else {
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] { on_ready_read(socket, buffer.get()); });
    }
    if (certificate_.isNull()) return;
    QSslConfiguration tls = socket->sslConfiguration();
    // The protocol offer is part of the handshake, so it must be set before
    // startServerEncryption().
    if (http2_only_) tls.setAllowedNextProtocols({QByteArrayLiteral("h2")});
    socket->setSslConfiguration(tls);
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->startServerEncryption();
}

void TextServiceServer::on_ready_read(QSslSocket* socket, QByteArray* buffer) {
    *buffer += socket->readAll();
    // A head may arrive in pieces; until the blank line is there, the bytes wait in the buffer.
    // For "GET / HTTP/1.1\r\n\r\n" the end is 14 and 18 bytes are recorded.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    requests_.append(buffer->left(end + 4));
    buffer->clear();
    answer(socket);
}

void TextServiceServer::answer(QSslSocket* socket) {
    if (mode_ == Mode::Silent) return;
    // Outside Answer mode the promised length is far more than is sent, so the client keeps
    // waiting for the rest.
    const QByteArray length = mode_ == Mode::Answer ? QByteArray::number(body_.size()) : QByteArray("1000000");
    socket->write("HTTP/1.1 " + QByteArray::number(status_) + ' ' + reason_for(status_) +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\n");
    if (mode_ == Mode::HeadersOnly) return;
    if (mode_ == Mode::Trickle) {
        // The socket owns the timer, so the dripping ends when the client leaves.
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] { socket->write("7"); });
        drip->start(100);
        return;
    }
    socket->write(body_);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

void TextServiceServer::on_http2_ready_read(QSslSocket* socket, QByteArray* buffer) {
    *buffer += socket->readAll();
    // The preface stays at the front of the buffer for the whole connection, so this test holds on
    // later calls too.
    if (!buffer->startsWith(kHttp2Preface)) return;
    qsizetype at = kHttp2Preface.size();
    while (buffer->size() - at >= kHttp2FrameHead) {
        const auto* head = reinterpret_cast<const uchar*>(buffer->constData() + at);
        const qsizetype length = (qsizetype(head[0]) << 16) | (qsizetype(head[1]) << 8) | head[2];
        // An incomplete frame is left for the next call.
        if (buffer->size() - at < kHttp2FrameHead + length) break;
        const char type = char(head[3]);
        const char flags = char(head[4]);
        // The top bit is reserved and masked off.
        const quint32 stream = ((quint32(head[5]) & 0x7F) << 24) | (quint32(head[6]) << 16) | (quint32(head[7]) << 8) | head[8];
        at += kHttp2FrameHead + length;
        // Only the client's own settings are acknowledged; answering an acknowledgement would be
        // wrong.
        if (type == kSettings && (flags & kAck) == 0) socket->write(http2_frame(kSettings, kAck, 0, {}));
        if (type != kHeaders || (flags & kEndHeaders) == 0) continue;
        // The request's fields are packed; what is kept is that a request came, and how.
        requests_.append("GET over HTTP/2, stream " + QByteArray::number(stream));
        if (mode_ == Mode::Silent) continue;
        socket->write(http2_frame(kHeaders, kEndHeaders, stream, hpack_status(status_) + kHpackTextPlain));
        // The end flag sits on the data frame, since the headers are followed by a body. The
        // connection stays open for further streams.
        socket->write(http2_frame(kData, kEndStream, stream, body_));
    }
    // Removes just the frames handled: after one empty frame `at` is 33, and 9 bytes go.
    buffer->remove(kHttp2Preface.size(), at - kHttp2Preface.size());
}
