/*
 * Checks RouteReachability against the kernel's own routing state, and what Scheduler and
 * NetworkRecheck do with its reports. A test lays out links and routes with ip commands, calls
 * watch(), then changes the routes and waits for a report to arrive through the event loop. A spy
 * keeps the history of reports, so a test can tell one change from two as well as read the latest
 * state. Each step waits for its report before the next change, because changes made back to back
 * could be seen as one.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "acquisition/network_recheck.h"
#include "acquisition/route_reachability.h"
#include "acquisition/scheduler.h"
#include "acquisition_rig.h"
#include "support/checker_server.h"
#include "support/network_namespace.h"

namespace {

using Reachability = ReachabilitySource::Reachability;

// A veth pair with an IPv4 address on veth0, and loopback up for the checker stand-in.
const QStringList kLink = {
    "ip link set lo up",
    "ip link add veth0 type veth peer name veth1",
    "ip link set veth1 up",
    "ip link set veth0 up",
    "ip addr add 192.0.2.2/24 dev veth0",
};
const QStringList kDefaultRoute = {"ip route add default via 192.0.2.1 dev veth0"};

// Has to match the logged message: with other wording the wait in the last test runs out.
const QString kWhy = QStringLiteral("ネットワークの接続が戻ったため、IPアドレスを取得し直します...");

// Turns the recorded signals into their first arguments, oldest first. Comparing the whole list
// also catches a repeated or extra report, which the latest state alone would hide.
QList<Reachability> reports(const QSignalSpy& spy) {
    QList<Reachability> list;
    for (const QList<QVariant>& arguments : spy) list.append(arguments.first().value<Reachability>());
    return list;
}

}  // namespace

class TestRouteReachability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test and every data row, so routes left by one do not reach
    // the next. A skip here leaves out the test that was about to run.
    void init() {
        QString why;
        if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
    }

    void follows_the_default_route_and_its_link() {
        QString why;
        QVERIFY2(network_namespace::run(kLink + kDefaultRoute, &why), qPrintable(why));
        RouteReachability source;
        QSignalSpy spy(&source, &ReachabilitySource::reachability_changed);
        source.watch();
        QTRY_COMPARE(reports(spy), QList{Reachability::Online});

        QVERIFY2(network_namespace::run({"ip route del default"}, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy), (QList{Reachability::Online, Reachability::Disconnected}));
        QVERIFY2(network_namespace::run(kDefaultRoute, &why), qPrintable(why));
        // Wait for the count, then read the state: read at once, reachability() could still give
        // the value from before the change.
        QTRY_COMPARE(reports(spy).size(), 3);
        QCOMPARE(source.reachability(), Reachability::Online);

        // The far end goes down: the route stays, but leads nowhere.
        QVERIFY2(network_namespace::run({"ip link set veth1 down"}, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy).size(), 4);
        QCOMPARE(source.reachability(), Reachability::Disconnected);
        QVERIFY2(network_namespace::run({"ip link set veth1 up"}, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy).size(), 5);
        QCOMPARE(source.reachability(), Reachability::Online);

        // A route that is no way out, and an address change, report nothing new.
        QVERIFY2(network_namespace::run({"ip route add 198.51.100.0/24 via 192.0.2.1 dev veth0",
                                         "ip route del default", "ip route add blackhole default"},
                                        &why),
                 qPrintable(why));
        QTRY_COMPARE(reports(spy).size(), 6);
        QCOMPARE(source.reachability(), Reachability::Disconnected);
        QVERIFY2(network_namespace::run({"ip route del blackhole default", "ip route add default via 192.0.2.1 dev veth0",
                                         "ip addr add 192.0.2.3/24 dev veth0"},
                                        &why),
                 qPrintable(why));
        // The returning default route makes the count 7; the second address on veth0 must add
        // nothing.
        QTRY_COMPARE(reports(spy).size(), 7);
        QCOMPARE(source.reachability(), Reachability::Online);
    }

    // The way out the kernel would take, wherever its route is kept.
    void follows_the_route_the_kernel_takes_data() {
        // The last command in "route" must be the one that adds the default route, and "no_route"
        // must undo that command only, because the test repeats route.last() to bring the route
        // back.
        QTest::addColumn<QStringList>("route");
        QTest::addColumn<QStringList>("no_route");
        // A rule added without a priority goes ahead of those added before, so the main table is
        // asked first, with its default routes ignored. Unmarked packets then go on to table
        // 51820, where the default route is.
        QTest::newRow("a tunnel's table of its own, chosen by policy rules")
            << QStringList{"ip rule add not fwmark 51820 table 51820", "ip rule add table main suppress_prefixlength 0",
                           "ip route add default via 192.0.2.1 dev veth0 table 51820"}
            << QStringList{"ip route del default table 51820"};
        QTest::newRow("a nexthop object, routes shown without their next hops")
            << QStringList{"sysctl -qw net.ipv4.nexthop_compat_mode=0", "ip nexthop add id 7 via 192.0.2.1 dev veth0",
                           "ip route add default nhid 7"}
            << QStringList{"ip route del default"};
        // One step more than the row above: the route names nexthop 8, a group whose only member
        // is 7, and only 7 names veth0.
        QTest::newRow("a nexthop group")
            << QStringList{"sysctl -qw net.ipv4.nexthop_compat_mode=0", "ip nexthop add id 7 via 192.0.2.1 dev veth0",
                           "ip nexthop add id 8 group 7", "ip route add default nhid 8"}
            << QStringList{"ip route del default"};
    }
    void follows_the_route_the_kernel_takes() {
        QFETCH(QStringList, route);
        QFETCH(QStringList, no_route);
        QString why;
        QVERIFY2(network_namespace::run(kLink + route, &why), qPrintable(why));
        RouteReachability source;
        QSignalSpy spy(&source, &ReachabilitySource::reachability_changed);
        source.watch();
        QTRY_COMPARE(reports(spy), QList{Reachability::Online});
        QVERIFY2(network_namespace::run(no_route, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy), (QList{Reachability::Online, Reachability::Disconnected}));
        QVERIFY2(network_namespace::run({route.last()}, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy), (QList{Reachability::Online, Reachability::Disconnected, Reachability::Online}));
        // The link under it goes down.
        QVERIFY2(network_namespace::run({"ip link set veth1 down"}, &why), qPrintable(why));
        QTRY_COMPARE(reports(spy).size(), 4);
        QCOMPARE(source.reachability(), Reachability::Disconnected);
    }

    void nothing_is_opened_before_automatic_re_acquisition_runs() {
        QString why;
        QVERIFY2(network_namespace::run(kLink + kDefaultRoute, &why), qPrintable(why));
        CheckerServer server;
        QVERIFY(server.listen());
        AcquisitionRig rig(server.port());
        Scheduler scheduler(rig.ctx, rig.view, *rig.acquisition);
        RouteReachability source;
        connect(&scheduler, &Scheduler::switched_on, &source, &ReachabilitySource::watch);
        // Building the source and connecting it must start nothing; the state stays Unknown until
        // watch() is called.
        QCOMPARE(source.reachability(), Reachability::Unknown);
        QVERIFY(!source.watching());
        scheduler.set_enabled(true);
        // Switching on a second time must leave the source watching and still able to reach
        // Online.
        scheduler.set_enabled(true);
        QVERIFY(source.watching());
        QTRY_COMPARE(source.reachability(), Reachability::Online);
        rig.acquisition->stop_and_close();
    }

    void the_address_is_asked_again_when_the_route_comes_back() {
        QString why;
        QVERIFY2(network_namespace::run(kLink + kDefaultRoute, &why), qPrintable(why));
        CheckerServer server;
        QVERIFY(server.listen());
        server.set_mode(CheckerServer::Mode::Silent);
        AcquisitionRig rig(server.port());
        rig.ctx.settings.auto_reload = 1;
        RouteReachability source;
        // Declared after the rig and the source it is given, so it is destroyed before them.
        NetworkRecheck recheck(rig.ctx, rig.view, *rig.acquisition, source);
        source.watch();
        QTRY_COMPARE(source.reachability(), Reachability::Online);
        // The first report after the start is no return.
        QVERIFY(!recheck.settle_timer().isActive());

        QVERIFY2(network_namespace::run({"ip route del default"}, &why), qPrintable(why));
        // The loss has to be reported before the route is put back, or there would be no return
        // for the recheck to act on.
        QTRY_COMPARE(source.reachability(), Reachability::Disconnected);
        QVERIFY2(network_namespace::run(kDefaultRoute, &why), qPrintable(why));
        QTRY_VERIFY(rig.view.log.contains(kWhy));
        QTRY_COMPARE(server.connection_count(), 1);
        rig.acquisition->stop_and_close();
    }
};

// Written out in place of QTEST_MAIN, which would leave no room for a call ahead of the
// application object. The result of qExec becomes the exit code, 0 when no test failed.
int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QCoreApplication application(argc, argv);
    TestRouteReachability test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_route_reachability.moc"
