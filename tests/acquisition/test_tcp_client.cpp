/*
 * Checks TcpClient over real loopback sockets, and its choice of the machine's own address. The
 * usual path is connect_to, which returns at once, then send_data repeated until the connection is
 * up, then data_arrival, on which get_data takes the decoded text. These steps need a running
 * event loop, so the tests wait with the QTRY macros. CheckerServer plays the far end, except
 * where a test must accept and write by hand; PlainListener does that without the event loop.
 */
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/cp932.h"
#include "net/tcp_client.h"
#include "support/checker_server.h"

class TestTcpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void send_fails_unless_connected();
    void data_is_decoded_across_blocks();
    void close_is_harmless_when_nothing_is_open();
    void connects_over_ipv4_only();
    void a_name_is_looked_up_in_the_hosts_file();
    void an_abandoned_connection_reaches_nobody();
    void a_reply_that_never_ends_is_held_back();
    void local_ip_is_a_lan_ipv4_address();
    void local_ip_choice_data();
    void local_ip_choice();
};

void TestTcpClient::send_fails_unless_connected() {
    TcpClient client;
    QVERIFY(!client.send_data(QStringLiteral("GET http://x\r\n\r\n")));

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_mode(CheckerServer::Mode::Silent);
    client.set_remote_port(server.port());
    client.connect_to(QStringLiteral("127.0.0.1"));
    // connect_to returns at once, before the connection is up.
    QVERIFY(!client.send_data(QStringLiteral("too early")));

    const QString request = QStringLiteral("GET http://診断\r\n\r\n");
    bool sent = false;  // the macro evaluates its condition again at the end
    // Polled because the connection comes up only while the event loop runs. Once send_data has
    // returned true, "sent" cuts the expression short, so the macro's last evaluation does not
    // send the request twice.
    QTRY_VERIFY(sent = sent || client.send_data(request));
    // value(0) gives an empty array while no request has come, so polling an empty list is
    // harmless. The two kanji in the request show that text leaves the client as CP932.
    QTRY_COMPARE(server.requests().value(0), cp932::encode(request));

    client.close();
    QVERIFY(!client.send_data(request));
    QTRY_COMPARE(server.connections_closed(), 1);
}

void TestTcpClient::connects_over_ipv4_only() {
    QTcpServer ipv6_server;
    if (!ipv6_server.listen(QHostAddress::LocalHostIPv6, 0)) QSKIP("this machine has no IPv6 loopback");
    TcpClient client;
    client.set_remote_port(ipv6_server.serverPort());
    client.connect_to(QStringLiteral("::1"));
    // An IPv6 peer is never connected to: the attempt ends without reaching the server.
    QTRY_COMPARE(client.state(), TcpClient::State::Unconnected);
    QVERIFY(!client.send_data(QStringLiteral("GET http://x\r\n\r\n")));
    // hasPendingConnections knows only what the event loop has already accepted;
    // waitForNewConnection(0) also looks at the listening socket itself, without waiting.
    QVERIFY(!ipv6_server.hasPendingConnections());
    QVERIFY(!ipv6_server.waitForNewConnection(0));
}

void TestTcpClient::a_name_is_looked_up_in_the_hosts_file() {
    // "localhost" is in every /etc/hosts; no name server is asked for it.
    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply_bytes("ok");
    TcpClient client;
    QSignalSpy arrivals(&client, &TcpClient::data_arrival);
    client.set_remote_port(server.port());
    client.connect_to(QStringLiteral("localhost"));
    // Read before the event loop runs again. A name has to pass through this state, so send_data
    // is refused until both the lookup and the connection are done.
    QCOMPARE(client.state(), TcpClient::State::LookingUp);
    bool sent = false;
    QTRY_VERIFY(sent = sent || client.send_data(QStringLiteral("GET http://a\r\n\r\n")));
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(client.get_data(), QStringLiteral("ok"));
}

namespace {

// A listening socket on 127.0.0.1 that the test drives by hand, outside the event loop.
struct PlainListener {
    // The port is left at zero, so the kernel picks a free one at bind, and getsockname then reads
    // it back into the same structure. The calls are chained in the order they need, and the first
    // failure ends the program.
    PlainListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("no listening socket");
        port = ntohs(address.sin_port);
    }
    // The listener owns the accepted descriptors as well as its own, so callers of accept_one must
    // not close what they get.
    ~PlainListener() {
        for (int peer : peers) ::close(peer);
        ::close(fd);
    }
    // The next connection, once it has come.
    int accept_one() {
        // Blocks for up to 10 seconds without running the event loop, then gives -1 if nobody has
        // connected.
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1) return -1;
        peers.append(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        return peers.last();
    }
    int fd = -1;
    quint16 port = 0;
    QList<int> peers;
};

}  // namespace

void TestTcpClient::an_abandoned_connection_reaches_nobody() {
    PlainListener listener;
    TcpClient client;
    QStringList received;
    connect(&client, &TcpClient::data_arrival, this, [&] { received.append(client.get_data()); });
    client.set_remote_port(listener.port);
    client.connect_to(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(client.state(), TcpClient::State::Connected);
    const int first = listener.accept_one();
    QVERIFY(first >= 0);
    // Bytes wait for the first connection when the client gives it up for a new one.
    QCOMPARE(::write(first, "first", 5), 5);
    // No event loop has run since the write, so the client has had no chance to announce "first"
    // before it drops that connection.
    client.connect_to(QStringLiteral("127.0.0.1"));
    // The event loop stands still during this wait too, so the new connection must reach the
    // listener without its help.
    const int second = listener.accept_one();
    QVERIFY(second >= 0);
    QTRY_COMPARE(client.state(), TcpClient::State::Connected);
    QCOMPARE(::write(second, "second", 6), 6);
    // The whole list is compared, so any text delivered from the first connection would fail the
    // test.
    QTRY_COMPARE(received, QStringList{QStringLiteral("second")});
    // The first connection is closed: its peer reads the end, or a reset as bytes were unread.
    char byte = 0;
    // MSG_DONTWAIT makes recv return at once. If the first connection were still open with nothing
    // to read, it would give -1 with EAGAIN, and the check below would fail.
    const ssize_t got = ::recv(first, &byte, 1, MSG_DONTWAIT);
    QVERIFY2(got == 0 || (got < 0 && errno == ECONNRESET), qPrintable(QString::number(got) + u' ' + qt_error_string(errno)));
}

void TestTcpClient::data_is_decoded_across_blocks() {
    const QString reply = QStringLiteral("ｱﾄﾞﾚｽは 192.0.2.1｡です");
    const QByteArray bytes = cp932::encode(reply);
    // Half-width kana take one byte each in CP932, so the five in front of は fill bytes 0 to 4 and
    // lead is 5. The split at lead + 1 sends 6 bytes, the last being the first half of は.
    const qsizetype lead = bytes.indexOf(cp932::encode(QStringLiteral("は")));
    QVERIFY(lead > 0);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply_bytes(bytes);
    server.set_split(lead + 1, -1);  // the first block ends inside a two-byte character
    TcpClient client;
    QString received;
    QSignalSpy arrivals(&client, &TcpClient::data_arrival);
    connect(&client, &TcpClient::data_arrival, this, [&](qint64 waiting) {
        QVERIFY(waiting > 0);
        received += client.get_data();
    });
    client.set_remote_port(server.port());
    client.connect_to(QStringLiteral("127.0.0.1"));
    bool sent = false;
    QTRY_VERIFY(sent = sent || client.send_data(QStringLiteral("GET http://a\r\n\r\n")));

    QTRY_COMPARE(arrivals.count(), 1);
    // The odd sixth byte must be kept back, neither shown as a broken character nor lost. Once the
    // rest arrives it joins its second half, and the pieces add up to the full reply.
    QCOMPARE(received, QStringLiteral("ｱﾄﾞﾚｽ"));
    server.release_rest();
    QTRY_COMPARE(received, reply);
}

void TestTcpClient::close_is_harmless_when_nothing_is_open() {
    TcpClient client;
    client.close();
    client.close();
    // With no connection ever made, reading gives an empty string.
    QVERIFY(client.get_data().isEmpty());
}

void TestTcpClient::a_reply_that_never_ends_is_held_back() {
    CheckerServer server;
    QVERIFY(server.listen());
    // 16 MiB of a one-byte character, so the length of the decoded text equals the bytes held. The
    // test proves something only while kReadBufferBytes is well below this size.
    server.set_reply_bytes(QByteArray(16 * 1024 * 1024, 'a'));
    TcpClient client;
    QSignalSpy arrivals(&client, &TcpClient::data_arrival);
    client.set_remote_port(server.port());
    client.connect_to(QStringLiteral("127.0.0.1"));
    bool sent = false;
    QTRY_VERIFY(sent = sent || client.send_data(QStringLiteral("GET http://a\r\n\r\n")));
    QTRY_VERIFY(arrivals.count() > 0);
    // Nobody reads after the first block: whatever the sender pushes, the client keeps one buffer.
    QTest::qWait(500);
    const QString held = client.get_data();
    QVERIFY(!held.isEmpty());
    QVERIFY2(held.size() <= TcpClient::kReadBufferBytes, qPrintable(QString::number(held.size())));
}

void TestTcpClient::local_ip_is_a_lan_ipv4_address() {
    const QString ip = TcpClient::local_ip();
    if (ip == QLatin1String("127.0.0.1")) QSKIP("this machine has no interface but loopback");
    QHostAddress address;
    QVERIFY2(address.setAddress(ip), qPrintable(ip));
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    // One of this machine's own addresses.
    QTcpServer own;
    // Listening works only on an address that belongs to this machine, so this shows the result
    // was not made up. No port is given, so a free one is taken.
    QVERIFY2(own.listen(address), qPrintable(own.errorString()));
    QVERIFY(!address.isLoopback());
    QCOMPARE(ip.count(u'.'), 3);
}

void TestTcpClient::local_ip_choice_data() {
    using A = TcpClient::InterfaceAddress;
    QTest::addColumn<QList<A>>("addresses");
    QTest::addColumn<QString>("chosen");
    const IpAddress lan = IpAddress::from_text(u"192.168.1.20");
    const IpAddress other = IpAddress::from_text(u"10.0.0.5");
    const IpAddress loop = IpAddress::from_text(u"127.0.0.1");
    const IpAddress v6 = IpAddress::from_text(u"fe80::1");
    QTest::newRow("loopback only") << QList<A>{{true, true, loop}} << "127.0.0.1";
    QTest::newRow("nothing at all") << QList<A>{} << "127.0.0.1";
    QTest::newRow("loopback, then the LAN") << QList<A>{{true, true, loop}, {true, false, lan}} << "192.168.1.20";
    QTest::newRow("interface down") << QList<A>{{false, false, other}, {true, false, lan}} << "192.168.1.20";
    QTest::newRow("IPv6 only beside loopback") << QList<A>{{true, true, loop}, {true, false, v6}} << "127.0.0.1";
    QTest::newRow("first of two") << QList<A>{{true, false, other}, {true, false, lan}} << "10.0.0.5";
}

void TestTcpClient::local_ip_choice() {
    QFETCH(QList<TcpClient::InterfaceAddress>, addresses);
    // QTEST fetches the "chosen" column of the current row itself, so only the addresses are
    // fetched above.
    QTEST(TcpClient::pick_local_ip(addresses), "chosen");
}

// Supplies main() with the application object whose event loop the sockets and the QTRY macros
// need.
QTEST_MAIN(TestTcpClient)
#include "test_tcp_client.moc"
