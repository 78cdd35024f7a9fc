#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

// A DNS resolver on 127.0.0.1 for A questions: it answers with an address, with no record,
// with "no such name", or not at all, or sends back the address in a packet marked as a
// question; it writes down every question it was asked.
class DnsServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Answer, NoRecord, NoSuchName, Silent, Question };

    explicit DnsServer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return socket_.localPort(); }
    void set_mode(Mode mode) { mode_ = mode; }
    void set_address(const QHostAddress& address) { address_ = address; }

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
    QHostAddress address_{QStringLiteral("203.0.113.5")};
    QStringList questions_;
};
