#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A checker page on 127.0.0.1: takes one request line per connection, records the exact
// bytes it received, answers with an HTML text in CP932 (no header lines) and closes.
// The reply can go out in one block or in two blocks with a pause between them; in the
// silent mode connections are accepted and never answered; in the hasty mode the reply goes out
// as soon as a connection is accepted, before any request.
class CheckerServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Answer, Silent, Hasty };

    explicit CheckerServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 lets the system choose. False when the port is taken.
    bool listen(quint16 port = 0);
    // Takes over a socket that already listens (see ReservedPort).
    bool listen_on_descriptor(qintptr descriptor);
    void close();
    quint16 port() const;

    void set_mode(Mode mode) { mode_ = mode; }
    // The reply as text, sent as CP932 bytes.
    void set_reply(const QString& html);
    // The reply as raw bytes, for replies that are not valid CP932 or split mid-character.
    void set_reply_bytes(const QByteArray& bytes);
    // Sends the first `first_block_bytes` bytes, waits `pause_ms`, then sends the rest.
    // A negative size sends everything in one block (the default). A negative pause holds
    // the rest back until release_rest() is called.
    void set_split(qsizetype first_block_bytes, int pause_ms = 300);
    // Sends the held second blocks of every connection and closes them.
    void release_rest();

    // Bytes received on each accepted connection, in order of acceptance.
    const QList<QByteArray>& requests() const { return requests_; }
    int connection_count() const { return static_cast<int>(requests_.size()); }
    // Replies written completely (both blocks when split).
    int replies_sent() const { return replies_sent_; }
    // Connections that have ended, by either side.
    int connections_closed() const { return connections_closed_; }

    // A reply whose start marker begins at the 1-based position `marker_pos`, padded in front
    // with filler text, followed by `after_marker`.
    static QString page_with_marker_at(int marker_pos, const QString& marker_and_rest);

Q_SIGNALS:
    void request_received(int connection_index);
    void reply_finished(int connection_index);

private:
    void on_new_connection();
    void on_ready_read(QTcpSocket* socket, int index);
    void answer(QTcpSocket* socket, int index);
    void finish(QTcpSocket* socket, const QByteArray& rest, int index);

    QTcpServer server_;
    Mode mode_ = Mode::Answer;
    QByteArray reply_;
    qsizetype first_block_bytes_ = -1;
    int pause_ms_ = 300;
    QList<QByteArray> requests_;
    QList<bool> answered_;
    int replies_sent_ = 0;
    int connections_closed_ = 0;
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
        int index;
    };
    QList<Held> held_;
};
