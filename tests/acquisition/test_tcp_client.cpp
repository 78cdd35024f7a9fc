#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "acquisition/tcp_client.h"
#include "core/cp932.h"
#include "support/checker_server.h"

class TestTcpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void send_fails_unless_connected();
    void data_is_decoded_across_blocks();
    void close_is_harmless_when_nothing_is_open();
    void connects_over_ipv4_only();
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
    QTRY_VERIFY(sent = sent || client.send_data(request));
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
    auto* socket = client.findChild<QTcpSocket*>();
    QVERIFY(socket != nullptr);
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!client.send_data(QStringLiteral("GET http://x\r\n\r\n")));
    QVERIFY(!ipv6_server.hasPendingConnections());
    QVERIFY(!ipv6_server.waitForNewConnection(0));
}

void TestTcpClient::data_is_decoded_across_blocks() {
    const QString reply = QStringLiteral("ｱﾄﾞﾚｽは 192.0.2.1｡です");
    const QByteArray bytes = cp932::encode(reply);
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
    QCOMPARE(received, QStringLiteral("ｱﾄﾞﾚｽ"));
    server.release_rest();
    QTRY_COMPARE(received, reply);
}

void TestTcpClient::close_is_harmless_when_nothing_is_open() {
    TcpClient client;
    client.close();
    client.close();
    QVERIFY(client.get_data().isEmpty());
}

void TestTcpClient::a_reply_that_never_ends_is_held_back() {
    CheckerServer server;
    QVERIFY(server.listen());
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
    QVERIFY(!address.isLoopback());
    QCOMPARE(ip.count(u'.'), 3);
}

void TestTcpClient::local_ip_choice_data() {
    using A = TcpClient::InterfaceAddress;
    QTest::addColumn<QList<A>>("addresses");
    QTest::addColumn<QString>("chosen");
    const QHostAddress lan(QStringLiteral("192.168.1.20"));
    const QHostAddress other(QStringLiteral("10.0.0.5"));
    const QHostAddress loop(QStringLiteral("127.0.0.1"));
    const QHostAddress v6(QStringLiteral("fe80::1"));
    QTest::newRow("loopback only") << QList<A>{{true, true, loop}} << "127.0.0.1";
    QTest::newRow("nothing at all") << QList<A>{} << "127.0.0.1";
    QTest::newRow("loopback, then the LAN") << QList<A>{{true, true, loop}, {true, false, lan}} << "192.168.1.20";
    QTest::newRow("interface down") << QList<A>{{false, false, other}, {true, false, lan}} << "192.168.1.20";
    QTest::newRow("IPv6 only beside loopback") << QList<A>{{true, true, loop}, {true, false, v6}} << "127.0.0.1";
    QTest::newRow("first of two") << QList<A>{{true, false, other}, {true, false, lan}} << "10.0.0.5";
}

void TestTcpClient::local_ip_choice() {
    QFETCH(QList<TcpClient::InterfaceAddress>, addresses);
    QTEST(TcpClient::pick_local_ip(addresses), "chosen");
}

QTEST_MAIN(TestTcpClient)
#include "test_tcp_client.moc"
