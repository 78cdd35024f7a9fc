#include "support/dns_server.h"

#include <QNetworkDatagram>
#include <QtEndian>

namespace {

constexpr int kHeaderBytes = 12;

quint16 read16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

void append16(QByteArray& bytes, quint16 value) {
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

}  // namespace

DnsServer::DnsServer(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &DnsServer::on_ready_read);
}

bool DnsServer::listen() { return socket_.bind(QHostAddress::LocalHost, 0); }

quint16 DnsServer::closed_port() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

void DnsServer::on_ready_read() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray reply = answer_to(datagram.data());
        if (!reply.isEmpty()) socket_.writeDatagram(datagram.makeReply(reply));
    }
}

QByteArray DnsServer::answer_to(const QByteArray& query) {
    if (query.size() < kHeaderBytes || read16(query, 4) != 1) return {};
    // The question: labels up to the empty one, then its type and class.
    qsizetype at = kHeaderBytes;
    QStringList labels;
    while (at < query.size() && query[at] != 0) {
        const int length = static_cast<uchar>(query[at]);
        labels.append(QString::fromLatin1(query.mid(at + 1, length)));
        at += 1 + length;
    }
    const qsizetype question_end = at + 5;
    if (question_end > query.size()) return {};
    questions_.append(labels.join(u'.') + u' ' + QString::number(read16(query, at + 1)));
    if (mode_ == Mode::Silent) return {};

    const bool with_record = mode_ == Mode::Answer;
    QByteArray reply = query.left(2);  // the question's id
    const quint16 recursion_desired = read16(query, 2) & 0x0100;
    append16(reply, 0x8080 | recursion_desired | (mode_ == Mode::NoSuchName ? 3 : 0));
    append16(reply, 1);
    append16(reply, with_record ? 1 : 0);
    append16(reply, 0);
    append16(reply, 0);
    reply += query.mid(kHeaderBytes, question_end - kHeaderBytes);
    if (with_record) {
        append16(reply, 0xC00C);  // the name of the question
        append16(reply, 1);       // A
        append16(reply, 1);       // IN
        append16(reply, 0);       // TTL
        append16(reply, 0);
        append16(reply, 4);
        const quint32 address = address_.toIPv4Address();
        append16(reply, quint16(address >> 16));
        append16(reply, quint16(address & 0xFFFF));
    }
    return reply;
}
