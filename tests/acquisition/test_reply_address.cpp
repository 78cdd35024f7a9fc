/*
 * Checks the functions that turn the text of a service's reply into an address or refuse it.
 * checked_ipv4() and checked_ipv6() take a text that must hold one address and nothing else but
 * blanks and line ends around it, while from_payload() first finds the address by the kind of
 * service. Each data function fills the table for the test of the same name, and an empty expected
 * address stands for a refusal. There is no network and no shared state, so the order of the rows
 * does not matter.
 */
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
        // This one and the next are well formed, but they lie in blocks that are refused as a
        // whole: 0/8 and 240/4.
        QTest::newRow("lowest") << "0.0.0.0" << "";
        QTest::newRow("highest") << "255.255.255.255" << "";
        // Tabs, like blanks, are dropped at the ends only; inside the address they refuse it, as
        // the next two rows show.
        QTest::newRow("tabs at the ends") << "\t203.0.113.5\t\r\n" << "203.0.113.5";
        QTest::newRow("tab inside") << "203.0.113.\t5" << "";
        QTest::newRow("blank inside") << "203.0.113. 5" << "";
        QTest::newRow("text after") << "203.0.113.5x" << "";
        QTest::newRow("markup after") << "203.0.113.5<b>" << "";
        QTest::newRow("256") << "256.1.1.1" << "";
        // Some parsers read a number with a leading zero as octal, so only the plain decimal form
        // passes.
        QTest::newRow("leading zero") << "10.01.1.1" << "";
        QTest::newRow("four digits") << "1000.1.1.1" << "";
        QTest::newRow("three numbers") << "10.1.1" << "";
        QTest::newRow("five numbers") << "10.1.1.1.1" << "";
        QTest::newRow("trailing dot") << "10.1.1.1." << "";
        QTest::newRow("empty number") << "10..1.1" << "";
        QTest::newRow("sign") << "+10.1.1.1" << "";
        // QChar::isDigit() also accepts a full-width digit, so a check built on it alone would let
        // this through; only 0 to 9 of ASCII count.
        QTest::newRow("full-width digit") << "１0.1.1.1" << "";
        QTest::newRow("IPv6") << "2001:db8::1" << "";
        QTest::newRow("mapped IPv6") << "::ffff:203.0.113.5" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << " \r\n" << "";
    }
    void checked_ipv4() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        // value_or() turns a refusal into a null QString, which compares equal to the empty string
        // of the table.
        QCOMPARE(reply_address::checked_ipv4(text).value_or(QString()), address);
    }

    // Each block that can never hold a PC's global address, at both its ends, between the
    // addresses just outside it.
    void never_global_blocks_data() {
        // An empty "before" or "after" means there is no neighbour to test, either because the
        // address space ends there or because the neighbour lies in another refused block.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("after");

        QTest::newRow("this network 0/8") << "" << "0.0.0.0" << "0.255.255.255" << "1.0.0.0";
        QTest::newRow("private 10/8") << "9.255.255.255" << "10.0.0.0" << "10.255.255.255" << "11.0.0.0";
        // With 10 fixed bits, the second number keeps its top two bits and runs from 64 to 127.
        QTest::newRow("shared 100.64/10") << "100.63.255.255" << "100.64.0.0" << "100.127.255.255" << "100.128.0.0";
        QTest::newRow("loopback 127/8") << "126.255.255.255" << "127.0.0.0" << "127.255.255.255" << "128.0.0.0";
        QTest::newRow("link-local 169.254/16") << "169.253.255.255" << "169.254.0.0" << "169.254.255.255"
                                               << "169.255.0.0";
        // With 12 fixed bits, the second number keeps its top four bits and runs from 16 to 31.
        QTest::newRow("private 172.16/12") << "172.15.255.255" << "172.16.0.0" << "172.31.255.255" << "172.32.0.0";
        QTest::newRow("private 192.168/16") << "192.167.255.255" << "192.168.0.0" << "192.168.255.255"
                                            << "192.169.0.0";
        QTest::newRow("multicast 224/4") << "223.255.255.255" << "224.0.0.0" << "239.255.255.255" << "";
        QTest::newRow("reserved 240/4 and broadcast") << "" << "240.0.0.0" << "255.255.255.255" << "";
    }
    void never_global_blocks() {
        QFETCH(QString, before);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, after);
        // The neighbours must pass unchanged, which shows that the block is not cut too wide;
        // first and last then show that it is not cut too narrow.
        for (const QString& outside : {before, after})
            if (!outside.isEmpty()) QCOMPARE(reply_address::checked_ipv4(outside).value_or(QString()), outside);
        QCOMPARE(reply_address::checked_ipv4(first), std::nullopt);
        QCOMPARE(reply_address::checked_ipv4(last), std::nullopt);
    }

    // The program's own failure marker, in every form a service could answer it.
    void failure_marker_is_no_address() {
        for (ServiceKind kind : {ServiceKind::Page, ServiceKind::Text, ServiceKind::Dns})
            QCOMPARE(reply_address::from_payload(kind, QStringLiteral("127.0.0.1\r\n")), std::nullopt);
        // Asked separately, because a trace reply holds lines of key and value and the marker has
        // to stand behind "ip=" to be found at all.
        QCOMPARE(reply_address::from_payload(ServiceKind::Trace, QStringLiteral("ip=127.0.0.1\n")), std::nullopt);
    }

    // These blocks are not global either, but the tests use them as sample answers, so a refusal
    // here would fail many other rows.
    void documentation_blocks_stay_allowed_data() {
        QTest::addColumn<QString>("address");
        for (const char* address : {"192.0.2.0", "192.0.2.255", "198.51.100.0", "198.51.100.255", "203.0.113.0",
                                    "203.0.113.255", "1.1.1.1", "8.8.8.8", "223.255.255.254"})
            QTest::newRow(address) << QString::fromLatin1(address);
    }
    void documentation_blocks_stay_allowed() {
        QFETCH(QString, address);
        QCOMPARE(reply_address::checked_ipv4(address).value_or(QString()), address);
    }

    void trace_reply_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("address");

        // The h line also holds a valid address, so the reply has to be read by its key and not by
        // the first address found.
        QTest::newRow("among other lines") << "fl=1\nh=1.1.1.1\nip=203.0.113.5\nts=2\n" << "203.0.113.5";
        QTest::newRow("CR LF lines") << "h=1.1.1.1\r\nip=203.0.113.5\r\n" << "203.0.113.5";
        QTest::newRow("first ip line counts") << "ip=203.0.113.5\nip=198.51.100.1\n" << "203.0.113.5";
        // A plain search for "ip=" would match inside "xip=".
        QTest::newRow("key must begin the line") << "xip=203.0.113.5\n" << "";
        QTest::newRow("no ip line") << "fl=1\nh=1.1.1.1\n" << "";
        QTest::newRow("IPv6 value") << "ip=2001:db8::1\n" << "";
    }
    void checked_ipv6_data();
    void checked_ipv6();
    void trace_reply() {
        QFETCH(QString, body);
        QFETCH(QString, address);
        QCOMPARE(reply_address::from_payload(ServiceKind::Trace, body).value_or(QString()), address);
    }
};

// The IPv6 address of a service's reply: one global unicast address, in its short form.
void TestReplyAddress::checked_ipv6_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");  // empty: refused

    QTest::newRow("documentation prefix") << "2001:db8:5::25" << "2001:db8:5::25";
    QTest::newRow("line end, blanks") << " 2001:db8:5::25\r\n" << "2001:db8:5::25";
    // Leading zeros go, capitals become small letters, and the run of five zero groups shrinks to
    // a double colon.
    QTest::newRow("long form, capitals") << "2001:0DB8:0005:0000:0000:0000:0000:0025" << "2001:db8:5::25";
    // 2000::/3 fixes the top three bits to 001, so the first group runs from 2000 to 3fff.
    QTest::newRow("first of 2000::/3") << "2000::1" << "2000::1";
    QTest::newRow("last of 2000::/3") << "3fff:ffff::1" << "3fff:ffff::1";
    // The dotted tail becomes two hexadecimal groups: 203 is cb, 0 is 00, 113 is 71 and 5 is 05,
    // which gives cb00:7105.
    QTest::newRow("dotted tail") << "2001:db8::203.0.113.5" << "2001:db8::cb00:7105";
    QTest::newRow("just past 2000::/3") << "4000::1" << "";
    QTest::newRow("just before 2000::/3") << "1fff:ffff::1" << "";
    QTest::newRow("loopback") << "::1" << "";
    QTest::newRow("unspecified") << "::" << "";
    QTest::newRow("link-local") << "fe80::1" << "";
    QTest::newRow("unique local fc") << "fc00::1" << "";
    QTest::newRow("unique local fd") << "fd12:3456::1" << "";
    QTest::newRow("multicast") << "ff02::1" << "";
    QTest::newRow("IPv4") << "203.0.113.5" << "";
    // The tail alone would pass as IPv4, but the address begins with zero groups and so lies
    // outside 2000::/3.
    QTest::newRow("IPv4-mapped") << "::ffff:203.0.113.5" << "";
    // A scope names an interface of one machine and is no part of the address, so it is refused
    // and not cut off.
    QTest::newRow("scope") << "2001:db8::1%eth0" << "";
    QTest::newRow("numeric scope") << "2001:db8::1%2" << "";
    QTest::newRow("prefix length") << "2001:db8::1/64" << "";
    QTest::newRow("brackets") << "[2001:db8::1]" << "";
    QTest::newRow("two addresses") << "2001:db8::1 2001:db8::2" << "";
    QTest::newRow("two lines") << "2001:db8::1\n2001:db8::2" << "";
    // Eight groups of 16 bits already fill the 128 bits of an address.
    QTest::newRow("nine groups") << "2001:db8:1:2:3:4:5:6:7" << "";
    QTest::newRow("two double colons") << "2001::db8::1" << "";
    QTest::newRow("group of five") << "2001:db8::12345" << "";
    QTest::newRow("longer than any address") << "2001:0db8:0000:0000:0000:0000:0000:0001:0000" << "";
    QTest::newRow("markup") << "<b>2001:db8::1</b>" << "";
    QTest::newRow("empty") << "" << "";
}

void TestReplyAddress::checked_ipv6() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    // The comparison is by text, so an accepted address that is not in its short form fails as
    // well.
    QCOMPARE(reply_address::checked_ipv6(text).value_or(QString()), address);
}

QTEST_MAIN(TestReplyAddress)
#include "test_reply_address.moc"
