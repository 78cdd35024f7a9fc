/*
 * Tests HostLookup against a local DnsServer on the loopback address. A test points a lookup at
 * the server's port, starts it and lets QTRY_COMPARE run the event loop until the spy has counted
 * the finished signal. The addresses in the signal show the result, and the server's list of
 * questions shows what was asked, or that nothing was.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "net/host_lookup.h"
#include "support/dns_server.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

using Addresses = QList<std::uint32_t>;

// Linux shows each thread of the process as a directory here; "." and ".." must stay out of the
// count.
int thread_count() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

}  // namespace

class TestHostLookup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_name_from_the_name_server();
    // QTest runs this one to get the rows for the test of the same name without "_data".
    void the_answer_as_the_name_server_gives_it_data();
    void the_answer_as_the_name_server_gives_it();
    void the_hosts_file_comes_first();
    void a_silent_name_server_is_given_up_in_time();
    void an_abandoned_lookup_is_never_answered();
};

void TestHostLookup::a_name_from_the_name_server() {
    DnsServer server;
    QVERIFY(server.listen());
    server.set_address(QHostAddress(QStringLiteral("198.51.100.7")));
    HostLookup lookup;
    lookup.set_name_server(kLoopback, server.port());
    QSignalSpy finished(&lookup, &HostLookup::finished);
    // Counted once the server and the lookup exist, so that a difference later can only come from
    // the lookup's run.
    const int threads = thread_count();
    lookup.start(QStringLiteral("checker.example"));
    QCOMPARE(finished.count(), 0);  // never from inside start()
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<Addresses>(), Addresses{0xC6336407});
    QCOMPARE(server.questions(), QStringList{QStringLiteral("checker.example 1")});
    // The lookup runs on the event loop: no thread was started for it.
    QCOMPARE(thread_count(), threads);

    // A name the server does not know has no address.
    server.set_mode(DnsServer::Mode::NoSuchName);
    // The same object serves again after it has finished. A failed lookup also emits finished,
    // with an empty list, so the count goes on to 2.
    lookup.start(QStringLiteral("missing.example"));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().value<Addresses>(), Addresses{});
}

void TestHostLookup::the_answer_as_the_name_server_gives_it_data() {
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<QList<QHostAddress>>("records");
    QTest::addColumn<QHostAddress>("ipv6");
    QTest::addColumn<Addresses>("expected");
    const QHostAddress far(QStringLiteral("198.51.100.7"));
    const QHostAddress near(QStringLiteral("127.0.0.2"));
    const QHostAddress other(QStringLiteral("192.0.2.1"));
    // The loopback address is the nearest, whatever routes the machine has; the others keep the
    // server's order.
    QTest::newRow("addresses in the order the system tries them")
        << QStringList{} << QList<QHostAddress>{far, near, other} << QHostAddress()
        << Addresses{0x7F000002, 0xC6336407, 0xC0000201};
    // The address belongs to the end of the chain. As the test allows a single question, the
    // aliases have to be followed within the one answer, without asking for edge.example or
    // host.example.
    QTest::newRow("a chain of aliases") << QStringList{QStringLiteral("edge.example"), QStringLiteral("host.example")}
                                        << QList<QHostAddress>{far} << QHostAddress() << Addresses{0xC6336407};
    // Ends like an unknown name, with an empty list: the IPv6 address is neither reported nor
    // asked for.
    QTest::newRow("only an IPv6 address") << QStringList{} << QList<QHostAddress>{}
                                          << QHostAddress(QStringLiteral("2001:db8::7")) << Addresses{};
}

void TestHostLookup::the_answer_as_the_name_server_gives_it() {
    QFETCH(QStringList, aliases);
    QFETCH(QList<QHostAddress>, records);
    QFETCH(QHostAddress, ipv6);
    QFETCH(Addresses, expected);
    DnsServer server;
    QVERIFY(server.listen());
    server.set_aliases(aliases);
    server.set_addresses(records);
    server.set_ipv6_address(ipv6);
    HostLookup lookup;
    lookup.set_name_server(kLoopback, server.port());
    QSignalSpy finished(&lookup, &HostLookup::finished);
    lookup.start(QStringLiteral("checker.example"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<Addresses>(), expected);
    // Only IPv4 addresses are ever connected to, so only they are asked for.
    QCOMPARE(server.questions(), QStringList{QStringLiteral("checker.example 1")});
}

void TestHostLookup::the_hosts_file_comes_first() {
    // "localhost" is in every /etc/hosts; a silent server would hold the lookup up to its limit.
    DnsServer server;
    QVERIFY(server.listen());
    server.set_mode(DnsServer::Mode::Silent);
    // The limit of 60 s is far beyond the 5 s that QTRY_COMPARE waits by default, so a lookup that
    // waited for the silent server would fail the test instead of ending by its own limit.
    HostLookup lookup(nullptr, 60000);
    lookup.set_name_server(kLoopback, server.port());
    QSignalSpy finished(&lookup, &HostLookup::finished);
    lookup.start(QStringLiteral("localhost"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<Addresses>(), Addresses{kLoopback});
    QCOMPARE(server.questions(), QStringList{});
}

void TestHostLookup::a_silent_name_server_is_given_up_in_time() {
    DnsServer server;
    QVERIFY(server.listen());
    server.set_mode(DnsServer::Mode::Silent);
    constexpr int kLimitMs = 700;
    HostLookup lookup(nullptr, kLimitMs);
    lookup.set_name_server(kLoopback, server.port());
    QSignalSpy finished(&lookup, &HostLookup::finished);
    QElapsedTimer clock;
    // Started before the lookup, so the measured time covers the whole of it.
    clock.start();
    lookup.start(QStringLiteral("checker.example"));
    QTRY_COMPARE(finished.count(), 1);
    // Allows for a timer that fires a little early: with a limit of 700 ms, 650 ms or more passes.
    // The upper bound is the wait of QTRY_COMPARE above.
    QVERIFY2(clock.elapsed() >= kLimitMs - 50, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.first().first().value<Addresses>(), Addresses{});
    // Shows that the time went by waiting for an answer, not without asking; how often the
    // question was sent is left open.
    QVERIFY(!server.questions().isEmpty());
}

void TestHostLookup::an_abandoned_lookup_is_never_answered() {
    DnsServer server;
    QVERIFY(server.listen());
    server.set_address(QHostAddress(QStringLiteral("198.51.100.7")));
    HostLookup lookup;
    lookup.set_name_server(kLoopback, server.port());
    QSignalSpy finished(&lookup, &HostLookup::finished);
    lookup.start(QStringLiteral("first.example"));
    // Starting again gives up the lookup under way, so two starts lead to one signal.
    lookup.start(QStringLiteral("second.example"));
    QTRY_COMPARE(finished.count(), 1);
    // Both were asked; the answer to the first came to a lookup that was given up.
    QTRY_COMPARE(server.questions().size(), 2);
    lookup.start(QStringLiteral("third.example"));
    // Cancelling emits nothing either: of the four lookups only the second and the fourth are
    // counted, which makes 2.
    lookup.cancel();
    lookup.start(QStringLiteral("fourth.example"));
    QTRY_COMPARE(finished.count(), 2);
    // The cancelled question had already gone out, so the server has seen all four names.
    QCOMPARE(server.questions().size(), 4);
    QTRY_COMPARE(finished.count(), 2);
}

// Supplies main() with the application object whose event loop the lookups need. The .moc file is
// included because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestHostLookup)
#include "test_host_lookup.moc"
