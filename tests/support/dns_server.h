#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

// A DNS resolver on 127.0.0.1 for A questions: it answers with its addresses, with no record,
// with "no such name", or not at all, or sends back the addresses in a packet marked as a
// question; it writes down every question it was asked. Its addresses may follow a chain of
// aliases (CNAME records), and an AAAA question is answered with its IPv6 address, if it has one.
class DnsServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Answer, NoRecord, NoSuchName, Silent, Question };

    explicit DnsServer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return socket_.localPort(); }
    void set_mode(Mode mode) { mode_ = mode; }
    void set_address(const QHostAddress& address) { addresses_ = {address}; }
    // In the order they are to come in the answer.
    void set_addresses(const QList<QHostAddress>& addresses) { addresses_ = addresses; }
    // The question's name is an alias of the first, that of the second, and so on; the
    // addresses are the last one's.
    void set_aliases(const QStringList& aliases) { aliases_ = aliases; }
    void set_ipv6_address(const QHostAddress& address) { ipv6_address_ = address; }

    // "name type" of each question, as in "myip.opendns.com 1".
    const QStringList& questions() const { return questions_; }

    // A UDP port on 127.0.0.1 where nobody listens: datagrams to it are refused. Held for the
    // whole test program, so that nothing else takes it meanwhile.
    static quint16 closed_port();

private:
    void on_ready_read();
    QByteArray answer_to(const QByteArray& query);

    QUdpSocket socket_;
    Mode mode_ = Mode::Answer;
    QList<QHostAddress> addresses_{QHostAddress(QStringLiteral("203.0.113.5"))};
    QStringList aliases_;
    QHostAddress ipv6_address_;
    QStringList questions_;
};
