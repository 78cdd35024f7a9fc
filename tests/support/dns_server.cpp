/*
 * Answers DNS queries by building packets by hand. on_ready_read() passes each datagram to
 * answer_to(), which checks and records the question, then builds a reply to suit mode_; an empty
 * result means that nothing is sent back. ClosedUdpPort serves the opposite case, a port that
 * refuses datagrams.
 */
#include "support/dns_server.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kHeaderBytes = 12;

// Reads in network byte order without a bounds check; the caller makes sure that two bytes lie at
// this offset.
quint16 read16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

void append16(QByteArray& bytes, quint16 value) {
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// A UDP port on 127.0.0.1 bound, so that no other program can take it, and connected to itself,
// so that the kernel matches no datagram from anyone else to it and refuses them as it does on
// a port nobody holds.
class ClosedUdpPort {
public:
    ClosedUdpPort() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 lets the kernel choose; getsockname() then writes the chosen port into address,
        // which connect() uses to point the socket at itself.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            qFatal("could not hold a UDP port on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~ClosedUdpPort() { ::close(fd_); }
    ClosedUdpPort(const ClosedUdpPort&) = delete;
    ClosedUdpPort& operator=(const ClosedUdpPort&) = delete;

    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

}  // namespace

DnsServer::DnsServer(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &DnsServer::on_ready_read);
}

bool DnsServer::listen() { return socket_.bind(QHostAddress::LocalHost, 0); }

quint16 DnsServer::closed_port() {
    // Bound at the first call and kept until the program ends, so later calls return the same
    // port.
    static const ClosedUdpPort held;
    return held.port();
}

void DnsServer::on_ready_read() {
    // Several datagrams may be waiting behind one signal, so all are taken.
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray reply = answer_to(datagram.data());
        if (!reply.isEmpty()) socket_.writeDatagram(datagram.makeReply(reply));
    }
}

QByteArray DnsServer::answer_to(const QByteArray& query) {
    // Bytes 4 and 5 hold the number of questions; a packet with any number but one gets no reply.
    if (query.size() < kHeaderBytes || read16(query, 4) != 1) return {};
    // The question: labels up to the empty one, then its type and class.
    qsizetype at = kHeaderBytes;
    QStringList labels;
    while (at < query.size() && query[at] != 0) {
        const int length = static_cast<uchar>(query[at]);
        labels.append(QString::fromLatin1(query.mid(at + 1, length)));
        // Steps over the length byte and the label. For myip.opendns.com the labels take 5 + 8 + 4
        // bytes, so at goes from 12 to 29, the closing zero byte.
        at += 1 + length;
    }
    // The zero byte, two bytes of type and two of class: 29 + 5 = 34. A label that claims more
    // bytes than there are pushes this past the end and is refused below.
    const qsizetype question_end = at + 5;
    if (question_end > query.size()) return {};
    // Recorded before the mode is looked at, so a silent server still lists what it was asked.
    questions_.append(labels.join(u'.') + u' ' + QString::number(read16(query, at + 1)));
    if (mode_ == Mode::Silent) return {};

    const bool with_record = mode_ == Mode::Answer || mode_ == Mode::Question;
    QByteArray reply = query.left(2);  // the question's id
    const quint16 recursion_desired = read16(query, 2) & 0x0100;
    const quint16 response = mode_ == Mode::Question ? 0 : 0x8000;
    // Response bit, recursion available, the client's own recursion bit, and code 3 for no such
    // name. With recursion desired that gives 0x8180 for an answer, 0x8183 for no such name and
    // 0x0180 for a packet posing as a question.
    append16(reply, response | 0x0080 | recursion_desired | (mode_ == Mode::NoSuchName ? 3 : 0));
    // The four counts: one question, one or no answer, no authority and no additional records.
    append16(reply, 1);
    append16(reply, with_record ? 1 : 0);
    append16(reply, 0);
    append16(reply, 0);
    reply += query.mid(kHeaderBytes, question_end - kHeaderBytes);
    if (with_record) {
        // A compression pointer: the top two bits mark it, and the rest is offset 12, where the
        // question's name starts right after the header.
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
