#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QSslSocket;

// A text service on 127.0.0.1 (or ::1): takes one HTTP request per connection, records it,
// answers with a status and a body and closes. It speaks TLS with the certificate it is given,
// plain HTTP without one, and HTTP/2 alone when told to. The other modes stop at one step:
// silent takes requests and never answers; no handshake accepts the connection and never
// speaks TLS; headers only sends the reply's head and never its body; trickle sends the body
// one byte at a time, for ever.
class TextServiceServer : public QTcpServer {
    Q_OBJECT
public:
    enum class Mode { Answer, Silent, NoHandshake, HeadersOnly, Trickle };

    explicit TextServiceServer(QObject* parent = nullptr);

    bool listen_on_loopback(quint16 port = 0);
    bool listen_on_ipv6_loopback(quint16 port);
    void set_certificate(const QSslCertificate& certificate, const QSslKey& key);
    void set_mode(Mode mode) { mode_ = mode; }
    void set_reply(const QByteArray& body, int status = 200);
    // Only a client that offers HTTP/2 gets an answer, in HTTP/2; any other is hung up on.
    void set_http2_only(bool on) { http2_only_ = on; }

    // https:// with a certificate, http:// without, on this server's port.
    QUrl url(const QString& path = QStringLiteral("/"), const QString& host = QStringLiteral("127.0.0.1")) const;
    // The request head of every connection that sent one, in order.
    const QList<QByteArray>& requests() const { return requests_; }
    int connection_count() const { return connections_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void on_ready_read(QSslSocket* socket, QByteArray* buffer);
    void answer(QSslSocket* socket);
    void on_http2_ready_read(QSslSocket* socket, QByteArray* buffer);

    Mode mode_ = Mode::Answer;
    bool http2_only_ = false;
    QSslCertificate certificate_;
    QSslKey key_;
    QByteArray body_;
    int status_ = 200;
    QList<QByteArray> requests_;
    int connections_ = 0;
};
