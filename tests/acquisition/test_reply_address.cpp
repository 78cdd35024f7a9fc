#include <QTest>

#include "acquisition/reply_address.h"

class TestReplyAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checked_ipv4_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");  // empty: not an address

        QTest::newRow("plain") << "203.0.113.5" << "203.0.113.5";
        QTest::newRow("blanks, CR and LF at the ends") << " \r\n198.51.100.7 \r\n" << "198.51.100.7";
        QTest::newRow("lowest") << "0.0.0.0" << "0.0.0.0";
        QTest::newRow("highest") << "255.255.255.255" << "255.255.255.255";
        QTest::newRow("tabs at the ends") << "\t203.0.113.5\t\r\n" << "203.0.113.5";
        QTest::newRow("tab inside") << "203.0.113.\t5" << "";
        QTest::newRow("blank inside") << "203.0.113. 5" << "";
        QTest::newRow("text after") << "203.0.113.5x" << "";
        QTest::newRow("markup after") << "203.0.113.5<b>" << "";
        QTest::newRow("256") << "256.1.1.1" << "";
        QTest::newRow("leading zero") << "10.01.1.1" << "";
        QTest::newRow("four digits") << "1000.1.1.1" << "";
        QTest::newRow("three numbers") << "10.1.1" << "";
        QTest::newRow("five numbers") << "10.1.1.1.1" << "";
        QTest::newRow("trailing dot") << "10.1.1.1." << "";
        QTest::newRow("empty number") << "10..1.1" << "";
        QTest::newRow("sign") << "+10.1.1.1" << "";
        QTest::newRow("full-width digit") << "１0.1.1.1" << "";
        QTest::newRow("IPv6") << "2001:db8::1" << "";
        QTest::newRow("mapped IPv6") << "::ffff:203.0.113.5" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << " \r\n" << "";
    }
    void checked_ipv4() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QCOMPARE(reply_address::checked_ipv4(text).value_or(QString()), address);
    }

    void trace_reply_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("address");

        QTest::newRow("among other lines") << "fl=1\nh=1.1.1.1\nip=203.0.113.5\nts=2\n" << "203.0.113.5";
        QTest::newRow("CR LF lines") << "h=1.1.1.1\r\nip=203.0.113.5\r\n" << "203.0.113.5";
        QTest::newRow("first ip line counts") << "ip=203.0.113.5\nip=198.51.100.1\n" << "203.0.113.5";
        QTest::newRow("key must begin the line") << "xip=203.0.113.5\n" << "";
        QTest::newRow("no ip line") << "fl=1\nh=1.1.1.1\n" << "";
        QTest::newRow("IPv6 value") << "ip=2001:db8::1\n" << "";
    }
    void trace_reply() {
        QFETCH(QString, body);
        QFETCH(QString, address);
        QCOMPARE(reply_address::from_payload(ServiceKind::Trace, body).value_or(QString()), address);
    }
};

QTEST_MAIN(TestReplyAddress)
#include "test_reply_address.moc"
