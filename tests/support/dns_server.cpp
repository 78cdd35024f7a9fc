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

constexpr quint16 kTypeA = 1;
constexpr quint16 kTypeCname = 5;
constexpr quint16 kTypeAaaa = 28;

QByteArray encoded_name(const QString& name) {
    QByteArray bytes;
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray latin = label.toLatin1();
        bytes.append(char(latin.size()));
        bytes += latin;
    }
    bytes.append('\0');
    return bytes;
}

// One record of the class IN, its owner named by a pointer to an earlier name in the packet.
void append_record(QByteArray& reply, quint16 owner_at, quint16 type, const QByteArray& data) {
    append16(reply, 0xC000 | owner_at);
    append16(reply, type);
    append16(reply, 1);  // IN
    append16(reply, 0);  // TTL
    append16(reply, 0);
    append16(reply, quint16(data.size()));
    reply += data;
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

    const quint16 type = read16(query, at + 1);
    // What an answer with records holds: the aliases, then the last name's addresses of the kind
    // asked for (none: the name has no record of that kind).
    QList<QPair<quint16, QByteArray>> records;
    if (mode_ == Mode::Answer || mode_ == Mode::Question) {
        for (const QString& alias : aliases_) records.append({kTypeCname, encoded_name(alias)});
        if (type == kTypeA) {
            for (const QHostAddress& address : addresses_) {
                QByteArray data;
                const quint32 ipv4 = address.toIPv4Address();
                append16(data, quint16(ipv4 >> 16));
                append16(data, quint16(ipv4 & 0xFFFF));
                records.append({kTypeA, data});
            }
        } else if (type == kTypeAaaa && !ipv6_address_.isNull()) {
            const Q_IPV6ADDR ipv6 = ipv6_address_.toIPv6Address();
            records.append({kTypeAaaa, QByteArray(reinterpret_cast<const char*>(ipv6.c), 16)});
        }
    }

    QByteArray reply = query.left(2);  // the question's id
    const quint16 recursion_desired = read16(query, 2) & 0x0100;
    const quint16 response = mode_ == Mode::Question ? 0 : 0x8000;
    append16(reply, response | 0x0080 | recursion_desired | (mode_ == Mode::NoSuchName ? 3 : 0));
    append16(reply, 1);
    append16(reply, quint16(records.size()));
    append16(reply, 0);
    append16(reply, 0);
    reply += query.mid(kHeaderBytes, question_end - kHeaderBytes);
    quint16 owner_at = kHeaderBytes;  // the name of the question
    for (const auto& [record_type, data] : records) {
        append_record(reply, owner_at, record_type, data);
        if (record_type == kTypeCname) owner_at = quint16(reply.size() - data.size());
    }
    return reply;
}
