#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QSslSocket;

// A text service on 127.0.0.1: takes one HTTP request per connection, records it, answers
// with a status and a body and closes. It speaks TLS with the certificate it is given, plain
// HTTP without one; in the silent mode it takes requests and never answers.
class TextServiceServer : public QTcpServer {
    Q_OBJECT
public:
    enum class Mode { Answer, Silent };

    explicit TextServiceServer(QObject* parent = nullptr);

    bool listen_on_loopback(quint16 port = 0);
    void set_certificate(const QSslCertificate& certificate, const QSslKey& key);
    void set_mode(Mode mode) { mode_ = mode; }
    void set_reply(const QByteArray& body, int status = 200);

    // https:// with a certificate, http:// without, on this server's port.
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // The request head of every connection that sent one, in order.
    const QList<QByteArray>& requests() const { return requests_; }
    int connection_count() const { return connections_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void on_ready_read(QSslSocket* socket, QByteArray* buffer);

    Mode mode_ = Mode::Answer;
    QSslCertificate certificate_;
    QSslKey key_;
    QByteArray body_;
    int status_ = 200;
    QList<QByteArray> requests_;
    int connections_ = 0;
};
