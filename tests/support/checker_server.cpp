/*
 * Each accepted connection gets an index, its place in requests_ and answered_, which grow
 * together and never shrink; handlers and signals carry that index. Incoming bytes collect until a
 * blank line ends the request, then answer() sends reply_ whole or only its first block, and
 * finish() writes what remains and closes. A second block waits on a timer or in held_ until
 * release_rest(). Reply and split are read at the moment of answering, so a test sets them before
 * its client connects.
 */
#include "support/checker_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

#include "core/cp932.h"

CheckerServer::CheckerServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &CheckerServer::on_new_connection);
}

bool CheckerServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

bool CheckerServer::listen_on_descriptor(qintptr descriptor) { return server_.setSocketDescriptor(descriptor); }

void CheckerServer::close() { server_.close(); }

quint16 CheckerServer::port() const { return server_.serverPort(); }

void CheckerServer::set_reply(const QString& html) { reply_ = cp932::encode(html); }

void CheckerServer::set_reply_bytes(const QByteArray& bytes) { reply_ = bytes; }

void CheckerServer::set_split(qsizetype first_block_bytes, int pause_ms) {
    first_block_bytes_ = first_block_bytes;
    pause_ms_ = pause_ms;
}

QString CheckerServer::page_with_marker_at(int marker_pos, const QString& marker_and_rest) {
    // Filler made of a repeating line, cut to put the marker exactly at marker_pos.
    const QString unit = QStringLiteral("<p>filler line</p>\n");
    // With marker_pos 30 the filler needs 29 characters: two units of 19 give 38, and the cut
    // leaves 29. Position 1 needs no filler.
    QString filler;
    while (filler.size() < marker_pos - 1) filler += unit;
    filler.truncate(marker_pos - 1);
    return filler + marker_and_rest;
}

void CheckerServer::on_new_connection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int index = static_cast<int>(requests_.size());
        requests_.append(QByteArray());
        answered_.append(false);
        // The server hands out sockets as its own children; from here this object owns them until
        // the disconnect deletes them.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, index] { on_ready_read(socket, index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++connections_closed_;
            socket->deleteLater();
        });
        if (mode_ == Mode::Hasty) {
            // Set before answering, so that a request arriving later is recorded but not answered
            // a second time.
            answered_[index] = true;
            answer(socket, index);
        } else if (socket->bytesAvailable() > 0) {
            on_ready_read(socket, index);
        }
    }
}

void CheckerServer::on_ready_read(QTcpSocket* socket, int index) {
    requests_[index] += socket->readAll();
    // The end of the request may arrive in a later block, so the search covers all bytes gathered
    // so far. Bytes after it are still recorded.
    if (answered_[index] || !requests_[index].contains("\r\n\r\n")) return;
    answered_[index] = true;
    Q_EMIT request_received(index);
    if (mode_ == Mode::Answer) answer(socket, index);
}

void CheckerServer::answer(QTcpSocket* socket, int index) {
    // A split at or past the end leaves nothing for a second block: of 100 bytes, 40 splits into
    // 40 and 60, while 100 goes out whole.
    if (first_block_bytes_ < 0 || first_block_bytes_ >= reply_.size()) {
        finish(socket, reply_, index);
        return;
    }
    socket->write(reply_.left(first_block_bytes_));
    // Pushes the first block out now, so that it does not wait for the event loop and merge with
    // the second.
    socket->flush();
    const QByteArray rest = reply_.mid(first_block_bytes_);
    // Turns null if the client leaves and the socket is deleted during the pause; the rest is then
    // dropped and not counted as sent.
    QPointer<QTcpSocket> guarded(socket);
    if (pause_ms_ < 0) {
        held_.append({guarded, rest, index});
        return;
    }
    QTimer::singleShot(pause_ms_, this, [this, guarded, rest, index] {
        if (guarded) finish(guarded, rest, index);
    });
}

void CheckerServer::release_rest() {
    // held_ is emptied first, since finish() emits a signal whose slots may hold new blocks or
    // call this again while the loop runs.
    const QList<Held> held = std::exchange(held_, {});
    for (const Held& h : held)
        if (h.socket) finish(h.socket, h.rest, h.index);
}

void CheckerServer::finish(QTcpSocket* socket, const QByteArray& rest, int index) {
    socket->write(rest);
    // Closes only after the bytes still waiting to be written have gone out.
    socket->disconnectFromHost();
    ++replies_sent_;
    Q_EMIT reply_finished(index);
}
