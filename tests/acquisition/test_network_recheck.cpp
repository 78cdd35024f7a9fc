/*
 * Feeds reachability reports to NetworkRecheck by hand and checks which of them lead to a new
 * acquisition cycle. A report goes from HandReachability through its signal to the recheck object,
 * which arms a settle timer; when the wait is over, the cycle shows in the view's log, in the
 * reload count and as a connection at the checker server. The tests look at the timer and at the
 * log separately, because an armed timer is not yet a started cycle. Each test, and each data row,
 * builds a RecheckRig of its own, so no state passes between them.
 */
#include <QElapsedTimer>
#include <QTest>

#include "acquisition/network_recheck.h"
#include "acquisition_rig.h"
#include "support/checker_server.h"

namespace {

using Reachability = ReachabilitySource::Reachability;

// A reachability the test switches by hand.
class HandReachability final : public ReachabilitySource {
public:
    explicit HandReachability(Reachability start) : now_(start) {}
    Reachability reachability() const override { return now_; }
    void change(Reachability to) {
        // The value is stored before the signal goes out, so a slot that asks reachability() while
        // it is being notified already gets the new state.
        now_ = to;
        Q_EMIT reachability_changed(to);
    }

private:
    Reachability now_;
};

const QString kWhy = QStringLiteral("ネットワークの接続が戻ったため、IPアドレスを取得し直します...");

// A silent checker page, so that a started cycle stays in its first lines.
struct RecheckRig {
    // The server has to listen first, because the rig is built with the port number it then has.
    // auto_reload is set to 1 here, and a test that wants it off changes it afterwards.
    explicit RecheckRig(Reachability start) : source(start) {
        if (!server.listen()) qFatal("checker server did not listen");
        server.set_mode(CheckerServer::Mode::Silent);
        rig = std::make_unique<AcquisitionRig>(server.port());
        rig->ctx.settings.auto_reload = 1;
        recheck = std::make_unique<NetworkRecheck>(rig->ctx, rig->view, *rig->acquisition, source);
    }
    // Ends a cycle that may still be open while the server and the rig exist; the members are
    // destroyed only after this body.
    ~RecheckRig() { rig->acquisition->stop_and_close(); }

    CheckerServer server;
    HandReachability source;
    std::unique_ptr<AcquisitionRig> rig;
    // Declared last and so destroyed first, before the rig and the source it was built with.
    std::unique_ptr<NetworkRecheck> recheck;
};

}  // namespace

class TestNetworkRecheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void which_changes_count_data();
    void which_changes_count();
    void a_cycle_starts_about_three_seconds_later();
    void losing_the_network_again_cancels_it();
    void not_once_automatic_re_acquisition_is_off();
};

void TestNetworkRecheck::which_changes_count_data() {
    QTest::addColumn<Reachability>("before");
    QTest::addColumn<QList<Reachability>>("changes");
    QTest::addColumn<int>("auto_reload");
    QTest::addColumn<bool>("recheck");

    const auto online = Reachability::Online;
    QTest::newRow("back from disconnected") << Reachability::Disconnected << QList{online} << 1 << true;
    QTest::newRow("back from the local network") << Reachability::Local << QList{online} << 1 << true;
    QTest::newRow("back from the site") << Reachability::Site << QList{online} << 1 << true;
    // The loss in between makes this a return; the row "online again" has the same start and end
    // without it and expects nothing.
    QTest::newRow("lost and back") << online << QList{Reachability::Disconnected, online} << 1 << true;
    QTest::newRow("automatic re-acquisition off") << Reachability::Disconnected << QList{online} << 0 << false;
    QTest::newRow("first report after start") << Reachability::Unknown << QList{online} << 1 << false;
    QTest::newRow("online again") << online << QList{online} << 1 << false;
    QTest::newRow("only the local network") << Reachability::Disconnected << QList{Reachability::Local} << 1 << false;
}

void TestNetworkRecheck::which_changes_count() {
    QFETCH(Reachability, before);
    QFETCH(QList<Reachability>, changes);
    QFETCH(int, auto_reload);
    QFETCH(bool, recheck);

    RecheckRig r(before);
    // Set after the recheck object was built, so the row with 0 passes only if the setting is read
    // when the change arrives.
    r.rig->ctx.settings.auto_reload = static_cast<std::uint8_t>(auto_reload);
    for (Reachability change : changes) r.source.change(change);
    QCOMPARE(r.recheck->settle_timer().isActive(), recheck);
    // Nothing starts at once: the connection is given time to settle.
    QVERIFY(r.rig->view.log.isEmpty());
}

void TestNetworkRecheck::a_cycle_starts_about_three_seconds_later() {
    RecheckRig r(Reachability::Disconnected);
    r.rig->ctx.reload_elapsed = 900;
    QElapsedTimer waited;
    waited.start();
    r.source.change(Reachability::Online);
    // A second report while it waits makes no second cycle.
    r.source.change(Reachability::Online);

    QTRY_VERIFY(r.rig->view.log.contains(kWhy));
    // The bound lies half a second below three seconds to leave room for timer inaccuracy, yet a
    // cycle started at once would still fail it.
    QVERIFY(waited.elapsed() >= 2500);
    // As the button does: the log starts anew and the count of the period with it.
    QVERIFY(r.rig->view.log.startsWith(r.rig->host_line(QStringLiteral("127.0.0.1"), kConnectMsg) +
                                       r.rig->line(kWhy)));
    // The count stood at 900, so 0 can only come from the restart.
    QCOMPARE(r.rig->ctx.reload_elapsed, 0);
    QCOMPARE(r.rig->acquisition->state().acquiring, std::uint8_t(1));
    QTRY_COMPARE(r.server.connection_count(), 1);
    QVERIFY(!r.recheck->settle_timer().isActive());
}

void TestNetworkRecheck::losing_the_network_again_cancels_it() {
    RecheckRig r(Reachability::Disconnected);
    r.source.change(Reachability::Online);
    QVERIFY(r.recheck->settle_timer().isActive());
    r.source.change(Reachability::Disconnected);
    QVERIFY(!r.recheck->settle_timer().isActive());
}

void TestNetworkRecheck::not_once_automatic_re_acquisition_is_off() {
    RecheckRig r(Reachability::Disconnected);
    r.source.change(Reachability::Online);
    QVERIFY(r.recheck->settle_timer().isActive());
    r.rig->ctx.settings.auto_reload = 0;
    // Called directly rather than waiting for the timer. The timer was armed while the setting was
    // 1, so the empty log shows that settled() looks at the setting again.
    r.recheck->settled();
    QVERIFY(r.rig->view.log.isEmpty());
    QCOMPARE(r.rig->acquisition->state().acquiring, std::uint8_t(0));
}

QTEST_MAIN(TestNetworkRecheck)
#include "test_network_recheck.moc"
