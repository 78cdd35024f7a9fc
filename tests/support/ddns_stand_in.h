#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QSslSocket;

// A dynamic DNS provider on 127.0.0.1: reads whole HTTP/1.1 requests (a body by its
// Content-Length), records them and answers each as its handler says, then closes. TLS with
// the certificate it is given, plain HTTP without one. Silent: takes the request and never
// answers; Mute: takes the connection and never says a word, not even the TLS handshake.
class DdnsStandIn : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;

        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
        // A query item decoded.
        QString query(const QString& key) const;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QByteArray> headers;  // extra "Name: value" lines
    };
    using Handler = std::function<Reply(const Request&)>;
    enum class Mode { Answer, Silent, Mute };

    explicit DdnsStandIn(QObject* parent = nullptr);

    bool listen_on_loopback();
    void set_certificate(const QSslCertificate& certificate, const QSslKey& key);
    // The mode from the connection of that number on (the first is 1); those before it are
    // answered. Each request comes on a connection of its own.
    void set_mode(Mode mode, int from_connection = 1) {
        mode_ = mode;
        mode_from_ = from_connection;
    }
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    // Every request gets this answer.
    void set_reply(const QByteArray& body, int status = 200);

    QString origin() const;     // "https://127.0.0.1:PORT"
    QString host_port() const;  // "127.0.0.1:PORT"
    const QList<Request>& requests() const { return requests_; }
    int connection_count() const { return connections_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void on_ready_read(QSslSocket* socket, QByteArray* buffer, Mode mode);

    Mode mode_ = Mode::Answer;
    int mode_from_ = 1;
    QSslCertificate certificate_;
    QSslKey key_;
    Handler handler_;
    QList<Request> requests_;
    int connections_ = 0;
};
