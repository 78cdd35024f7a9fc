#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "core/ip_address.h"

namespace {

// What the program stored before it had its own parser, from Qt's.
struct Reading {
    IpAddress::Family family = IpAddress::Family::None;
    QString text;
};

Reading qt_reading(const QString& input) {
    QHostAddress address;
    if (!address.setAddress(input)) return {};
    const auto family = address.protocol() == QAbstractSocket::IPv4Protocol   ? IpAddress::Family::V4
                        : address.protocol() == QAbstractSocket::IPv6Protocol ? IpAddress::Family::V6
                                                                              : IpAddress::Family::None;
    return {family, address.toString()};
}

Reading own_reading(const QString& input) {
    const IpAddress address = IpAddress::from_text(input);
    return {address.family(), address.text()};
}

QString shown(const Reading& r) { return QString::number(int(r.family)) + u' ' + r.text; }

// A text of the characters an address service's reply or a DNS record is allowed to hold, made
// to look like an address more often than not.
QString random_address_text(QRandomGenerator& random) {
    static const QString hex = QStringLiteral("0123456789abcdefABCDEF");
    QString text;
    const int groups = 1 + random.bounded(9);
    bool compressed = false;
    for (int g = 0; g < groups; ++g) {
        if (g > 0) text += u':';
        if (!compressed && random.bounded(5) == 0) {
            text += u':';
            compressed = random.bounded(4) != 0;
        }
        const int digits = random.bounded(6) == 0 ? random.bounded(7) : 1 + random.bounded(4);
        for (int d = 0; d < digits; ++d) text += hex[random.bounded(random.bounded(3) == 0 ? 22 : 10)];
    }
    if (random.bounded(4) == 0) {
        text += u':';
        for (int part = 0; part < 3 + random.bounded(2); ++part) {
            if (part > 0) text += u'.';
            text += QString::number(random.bounded(300)).rightJustified(random.bounded(3), u'0');
        }
    }
    if (random.bounded(8) == 0) text.prepend(QStringLiteral("::"));
    if (random.bounded(8) == 0) text.append(QStringLiteral("::"));
    return text;
}

// The parser used before took eight groups followed by anything up to a closing "::" as the
// eight groups alone; such a text is no address, and is refused now.
bool eight_groups_and_more(const QString& input) {
    if (!input.endsWith(QLatin1String("::"))) return false;
    const QStringList fields = input.split(u':');
    if (fields.size() < 10 || fields.mid(0, 8).contains(QString())) return false;
    return qt_reading(input).text == qt_reading(fields.mid(0, 8).join(u':')).text;
}

}  // namespace

class TestIpAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_and_writes_as_before_data();
    void reads_and_writes_as_before();
    void random_texts_as_before();
    void every_ipv6_address_is_written_as_before();
    void the_lenient_forms_it_does_not_take();
    void from_the_system();
};

void TestIpAddress::reads_and_writes_as_before_data() {
    QTest::addColumn<QString>("input");
    for (const char* input : {
             // IPv4, the short forms and parts in other bases as the C library reads them
             "192.0.2.1", "0.0.0.0", "255.255.255.255", "127.1", "1.2.3", "16777217", "4294967295", "4294967296",
             "0x7f.1", "017.1.1.1", "01.02.03.004", "1.2.3.09", "1.2.65535", "1.2.65536", "256.1.1.1", "1.2.3.4.",
             "1..2.3", "-1.2.3.4", "1.2.3.4:80", " 192.0.2.1\t", "1.2.3.4 5", "1.2.3.4%x", "\u3000192.0.2.1",
             // IPv6: compression of one zero group and of the longest or first run, ends, case
             "2001:db8::1", "2001:DB8::A", "2001:db8:0:1:1:1:1:1", "2001:db8::0:1", "2001:0db8:0000:0000:0000:0000:0000:0001",
             "1:0:0:1:0:0:0:1", "1:0:0:0:1:0:0:1", "1:0:1:0:1:0:1:0", "2001:db8:0:0:1:0:0:1", "1:2:3::5:6:7:8",
             "::", "::1", "1::", "1:2:3:4:5:6:7::", "::1:2:3:4:5:6:7", "0:0:0:0:0:0:0:0", "fe80:0:0:0:0:0:0:0",
             "0001::1", "00001::1", "1:::2", ":::", ":1::", "1::2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "12345::",
             // IPv4 inside IPv6: mapped, compatible, leading zeros, bad tails
             "::ffff:192.0.2.1", "::FFFF:c000:201", "::ffff:0.0.0.0", "::192.0.2.1", "::0.0.1.0", "::0.0.0.1", "::1:2",
             "::1.2.3.4.5", "::1.2.3", "::1.02.3.4", "::256.1.1.1", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4",
             "1.2.3.4::", "64:ff9b::192.0.2.33",
             // scope ids
             "fe80::1%eth0", "fe80::1%", "FE80::A%25", "::ffff:1.2.3.4%1", "1:2:3:4:5:6:7:8%x%y", "::%eth0",
             // not addresses at all
             "", " ", "x", "example.jp", "1.2.3.4a", "g::1", "::1 ", " ::1"})
        QTest::newRow(input) << QString::fromUtf8(input);
}

void TestIpAddress::reads_and_writes_as_before() {
    QFETCH(QString, input);
    QCOMPARE(shown(own_reading(input)), shown(qt_reading(input)));
}

void TestIpAddress::random_texts_as_before() {
    QRandomGenerator random(20021112);
    int differ = 0;
    QStringList examples;
    for (int i = 0; i < 200000; ++i) {
        const QString input = random_address_text(random);
        if (!input.contains(u':')) continue;  // IPv4 texts: the table above
        if (shown(own_reading(input)) == shown(qt_reading(input))) continue;
        if (own_reading(input).family == IpAddress::Family::None && eight_groups_and_more(input)) continue;
        if (++differ <= 10) examples.append(input + QStringLiteral(" → ") + shown(own_reading(input)) + QStringLiteral(" / ") + shown(qt_reading(input)));
    }
    QVERIFY2(differ == 0, qPrintable(examples.join(u'\n')));
}

void TestIpAddress::every_ipv6_address_is_written_as_before() {
    // Zero groups, 0xffff and small values in every position, so that runs, ties and the
    // IPv4-mapped and -compatible forms all come up.
    QRandomGenerator random(6);
    for (int i = 0; i < 200000; ++i) {
        IpAddress::Bytes6 bytes{};
        for (int g = 0; g < 8; ++g) {
            const int kind = random.bounded(6);
            const quint16 value = kind < 3 ? 0 : kind == 3 ? 0xffff : kind == 4 ? random.bounded(256) << (8 * random.bounded(2)) : random.bounded(65536);
            bytes[2 * g] = static_cast<std::uint8_t>(value >> 8);
            bytes[2 * g + 1] = static_cast<std::uint8_t>(value);
        }
        if (i % 3 == 0) std::fill(bytes.begin(), bytes.begin() + 10, 0);
        const QString own = IpAddress::from_ipv6(bytes).text();
        const QString qt = QHostAddress(bytes.data()).toString();
        if (own != qt) QFAIL(qPrintable(own + QStringLiteral(" / ") + qt));
    }
}

void TestIpAddress::the_lenient_forms_it_does_not_take() {
    // Space inside an address, a sign, a "0x" group, a part in binary and groups beyond the eighth
    // were taken by the parser used before; no service writes them, nothing the program stored
    // has them.
    for (const char* input : {"1. 2.3.4", "+1.2.3.4", ":: 1", "::0x1", "0b1.1",
                              "1:2:3:4:5:6:7:8:9::", "1:2:3:4:5:6:7:8:1.2.3.4::"}) {
        QVERIFY2(qt_reading(QString::fromLatin1(input)).family != IpAddress::Family::None, input);
        QVERIFY2(IpAddress::from_text(QString::fromLatin1(input)).is_null(), input);
    }
}

void TestIpAddress::from_the_system() {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(0xC0000201);
    const IpAddress a = IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v4));
    QCOMPARE(a.text(), QStringLiteral("192.0.2.1"));
    QCOMPARE(a.ipv4(), 0xC0000201u);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    v6.sin6_scope_id = 3;
    const IpAddress b = IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v6));
    QCOMPARE(b.text(), QHostAddress(reinterpret_cast<const sockaddr*>(&v6)).toString());
    QCOMPARE(b.text(), QStringLiteral("fe80::1"));
    // The scope does not make another address.
    QVERIFY(b == IpAddress::from_text(u"fe80::1"));
    QVERIFY(!(b == IpAddress::from_text(u"fe80::2")));
    QVERIFY(!(IpAddress::from_text(u"::ffff:127.0.0.1") == IpAddress::from_text(u"127.0.0.1")));

    struct {
        const char* text;
        bool loopback;
    } const loopbacks[] = {{"127.0.0.1", true}, {"127.255.0.9", true}, {"::1", true}, {"::ffff:127.0.0.2", true},
                           {"128.0.0.1", false}, {"::2", false}, {"192.168.1.20", false}};
    for (const auto& [text, loopback] : loopbacks) {
        QCOMPARE(IpAddress::from_text(QString::fromLatin1(text)).is_loopback(), loopback);
        QCOMPARE(QHostAddress(QString::fromLatin1(text)).isLoopback(), loopback);
    }
}

QTEST_MAIN(TestIpAddress)
#include "test_ip_address.moc"
