#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "acquisition/ipv6_reader.h"
#include "acquisition/ipv6_state_file.h"
#include "acquisition/ipv6_watch.h"
#include "app/receivers.h"
#include "core/app_context.h"
#include "core/text_format.h"
#include "notify/change_command.h"
#include "history/history_database.h"
#include "acquisition/address_change.h"
#include "notify/change_handler.h"
#include "notify/templates.h"
#include "ui/notice_opener.h"
#include "acquisition/acquisition.h"
#include "ui/main_window.h"
#include "ui/notice_window.h"
#include "ui/tray_icon.h"
#include "support/network_namespace.h"
#include "support/running_app.h"
#include "support/recording_view.h"
#include "support/test_platform.h"
#include "support/text_service_server.h"

namespace {

const QString kIpv4 = QStringLiteral("203.0.113.5");

// A veth pair: veth0 holds a global, a unique local, a deprecated and its link-local address,
// and the default route leaves by it; veth1 (listed before veth0) and lo hold a global one each.
const QStringList kTwoLinks{
    "ip link set lo up",
    "ip link add veth0 type veth peer name veth1",
    "ip link set veth1 up",
    "ip link set veth0 up",
    "ip -6 addr add 2001:db8:6::1/64 dev veth1 nodad",
    "ip -6 addr add 2001:db8:5::25/64 dev veth0 nodad",
    "ip -6 addr add fd00:5::25/64 dev veth0 nodad",
    "ip -6 addr add 2001:db8:5::99/64 dev veth0 nodad preferred_lft 0",
    "ip -6 addr add 2001:db8:7::1/128 dev lo",
    "ip -6 route add default via 2001:db8:5::1 dev veth0",
};

// The change handling as the program wires it, with mails written down instead of sent.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 12, 20), QTime(9, 0, 0))};
    AppContext ctx{dir.path(), clock};
    RecordingView view{ctx};
    TestPlatform platform;
    NoticeOpener notice{ctx, platform};
    QList<templates::ChangeMail> mails;
    QList<AddressChange> changes;  // what each mail was about
    Receivers receivers{{ctx, notice, [this](const QString& message) { view.append_log(text_format::log_line(ctx.now(), message)); },
                         [this](const AddressChange* change) {
                             QVERIFY(change != nullptr);
                             changes.append(*change);
                             mails.append(templates::compose_change_mail(ctx, *change));
                         }}};
    ChangeHandler handler{ctx, platform, receivers.list(), {}};
    ServiceEndpoints endpoints;
    std::unique_ptr<Ipv6Watch> watch;

    explicit Fixture(ServiceEndpoints service_endpoints = {}) : endpoints(std::move(service_endpoints)) {
        ctx.settings.auto_reload = 1;
        ctx.settings.on_mail = 1;
        ctx.state.current_ip = ctx.state.last_ip = kIpv4;
        ctx.extended.ipv6.enabled = true;
        watch = std::make_unique<Ipv6Watch>(ctx, view, handler, endpoints);
        watch->load();
    }

    // What the acquisition hands on when it has obtained `ip`.
    void acquired(const QString& ip) {
        ctx.state.current_ip = ip;
        watch->handle_change(acquired_change(ctx, ip, QStringLiteral("UGTOP"), ctx.now()));
    }

    // One cycle whose IPv4 side obtains the same address as before.
    void cycle() {
        watch->cycle_started();
        acquired(kIpv4);
        QTRY_VERIFY(!watch->reader().running());
    }
};

bool in_fresh_namespace(const QStringList& commands, QString* why) {
    return network_namespace::fresh(why) && network_namespace::run(commands, why);
}

}  // namespace

class TestIpv6Watch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        QString why;
        if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
    }

    void interface_takes_the_stable_global_address_of_the_default_routes_link() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        Ipv6Reading reading = Ipv6Reader::read_interface();
        QCOMPARE(reading.address.value_or(reading.cause), QStringLiteral("2001:db8:5::25"));
        QCOMPARE(reading.origin, QStringLiteral("veth0"));

        // Without a default route, the first link that has one.
        QVERIFY2(network_namespace::run({"ip -6 route del default"}, &why), qPrintable(why));
        reading = Ipv6Reader::read_interface();
        QCOMPARE(reading.address.value_or(reading.cause), QStringLiteral("2001:db8:6::1"));
        QCOMPARE(reading.origin, QStringLiteral("veth1"));

        // Down links count for nothing; loopback never does.
        QVERIFY2(network_namespace::run({"ip link set veth1 down", "ip link set veth0 down"}, &why), qPrintable(why));
        reading = Ipv6Reader::read_interface();
        QVERIFY(!reading.address);
        QCOMPARE(reading.cause, QStringLiteral("グローバルアドレスがありません"));
    }

    // Of two default routes, the one of the lower metric leads.
    void the_default_route_of_the_lower_metric_leads_data() {
        QTest::addColumn<int>("veth0_metric");
        QTest::addColumn<int>("veth1_metric");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("veth0's lower") << 100 << 200 << "2001:db8:5::25 (veth0)";
        QTest::newRow("veth1's lower") << 300 << 50 << "2001:db8:6::1 (veth1)";
    }
    void the_default_route_of_the_lower_metric_leads() {
        QFETCH(int, veth0_metric);
        QFETCH(int, veth1_metric);
        QFETCH(QString, chosen);
        QString why;
        QVERIFY2(network_namespace::run({"ip link add veth0 type veth peer name veth1", "ip link set veth1 up",
                                         "ip link set veth0 up", "ip -6 addr add 2001:db8:6::1/64 dev veth1 nodad",
                                         "ip -6 addr add 2001:db8:5::25/64 dev veth0 nodad",
                                         QStringLiteral("ip -6 route add default via 2001:db8:5::1 dev veth0 metric %1").arg(veth0_metric),
                                         QStringLiteral("ip -6 route add default via 2001:db8:6::2 dev veth1 metric %1").arg(veth1_metric)},
                                        &why),
                 qPrintable(why));
        const Ipv6Reading reading = Ipv6Reader::read_interface();
        QCOMPARE(QStringLiteral("%1 (%2)").arg(reading.address.value_or(reading.cause), reading.origin), chosen);
    }

    // Thousands of links (containers, tunnels) on top of the usual two.
    void many_links_are_no_answer_too_large() {
        QString why;
        QTemporaryDir dir;
        QFile batch(dir.filePath(QStringLiteral("links")));
        QVERIFY(batch.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2000; ++i) batch.write(QStringLiteral("link add a%1 type veth peer name b%1\n").arg(i).toUtf8());
        batch.close();
        QVERIFY2(network_namespace::run({QStringLiteral("ip -batch ") + batch.fileName()}, &why), qPrintable(why));
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        const Ipv6Reading reading = Ipv6Reader::read_interface();
        QCOMPARE(reading.address.value_or(reading.cause), QStringLiteral("2001:db8:5::25"));
        QCOMPARE(reading.origin, QStringLiteral("veth0"));
    }

    // A swap between two cycles is one change; one cycle without the address is none; the
    // second in a row is "なし".
    void cycles_tell_changes_from_flaps() {
        QString why;
        // veth1 down, so that no other link stands in while veth0 has none.
        QVERIFY2(network_namespace::run(kTwoLinks + QStringList{"ip link set veth1 down"}, &why), qPrintable(why));
        Fixture f;
        const auto swap_to = [&](const QString& from, const QString& to) {
            QStringList commands;
            if (!from.isEmpty()) commands << QStringLiteral("ip -6 addr del %1/64 dev veth0").arg(from);
            if (!to.isEmpty()) commands << QStringLiteral("ip -6 addr add %1/64 dev veth0 nodad").arg(to);
            QVERIFY2(network_namespace::run(commands, &why), qPrintable(why));
        };

        f.cycle();  // the first address is recorded without a notice
        QCOMPARE(f.mails.size(), 0);
        QCOMPARE(f.ctx.ipv6.current, QStringLiteral("2001:db8:5::25"));
        QVERIFY2(f.view.log.endsWith(QStringLiteral("09:00:00 [IPv6] 2001:db8:5::25 (veth0)\r\n")), qPrintable(f.view.log));

        swap_to("2001:db8:5::25", "2001:db8:5::26");
        f.cycle();
        f.cycle();
        QCOMPARE(f.mails.size(), 1);
        QCOMPARE(f.changes[0].previous_ip6, QStringLiteral("2001:db8:5::25"));
        QCOMPARE(f.changes[0].ip6, QStringLiteral("2001:db8:5::26"));
        QVERIFY(!f.changes[0].ip_changed);
        QVERIFY2(f.mails[0].body.contains(QStringLiteral("\r\nIPv6アドレス: 2001:db8:5::26\r\n")), qPrintable(f.mails[0].body));

        swap_to("2001:db8:5::26", "");
        f.cycle();  // gone for one cycle: a flap
        swap_to("", "2001:db8:5::26");
        f.cycle();
        QCOMPARE(f.mails.size(), 1);

        swap_to("2001:db8:5::26", "");
        f.cycle();
        QCOMPARE(f.mails.size(), 1);
        f.cycle();
        QCOMPARE(f.mails.size(), 2);
        QCOMPARE(f.changes[1].ip6, QString());
        QVERIFY(f.mails[1].body.contains(QStringLiteral("\r\nIPv6アドレス: なし\r\n")));
        QVERIFY(f.view.log.endsWith(QStringLiteral("09:00:00 [IPv6] なし\r\n")));

        // The address last seen is what the next run starts from.
        Ipv6State saved;
        ipv6_state_file::load(f.ctx.data_dir, saved);
        QVERIFY(saved.recorded);
        QCOMPARE(saved.current, QString());
    }

    // Switched off and on again, the program starts afresh: the next address is a first one.
    void switching_monitoring_on_again_begins_afresh() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        Fixture f;
        f.cycle();
        QVERIFY(QFile::exists(f.dir.filePath(ipv6_state_file::kFileName)));
        f.ctx.extended.ipv6.enabled = false;
        f.watch->settings_saved();
        QVERIFY(!QFile::exists(f.dir.filePath(ipv6_state_file::kFileName)));
        QVERIFY(!f.ctx.ipv6.recorded);
        f.cycle();
        QVERIFY(!f.ctx.ipv6.recorded);  // nothing runs while it is off

        QVERIFY2(network_namespace::run({"ip -6 addr del 2001:db8:5::25/64 dev veth0"}, &why), qPrintable(why));
        f.ctx.extended.ipv6.enabled = true;
        f.watch->settings_saved();
        f.cycle();
        QCOMPARE(f.ctx.ipv6.current, QStringLiteral("2001:db8:6::1"));
        QCOMPARE(f.mails.size(), 0);
    }

    // While the IPv4 side fails, an IPv6 change goes out at once, naming the last IPv4 address
    // obtained and never the failure marker.
    void a_change_while_ipv4_fails_is_handed_on_at_once() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        Fixture f;
        f.ctx.ipv6.recorded = true;
        f.ctx.ipv6.current = f.ctx.ipv6.previous = QStringLiteral("2001:db8:5::24");

        f.watch->cycle_started();
        f.ctx.state.current_ip = f.ctx.state.last_ip = kFailureMarker;
        f.watch->cycle_failed();
        QTRY_COMPARE(f.mails.size(), 1);
        QVERIFY2(f.mails[0].body.contains(QStringLiteral("新しいIPアドレスは [203.0.113.5]")), qPrintable(f.mails[0].body));
        QVERIFY(f.mails[0].body.contains(QStringLiteral("以前のIPアドレスは [取得エラー]")));
        QVERIFY(f.mails[0].body.contains(QStringLiteral("IPv6アドレス: 2001:db8:5::25")));
        QCOMPARE(f.ctx.state.current_ip, kFailureMarker);
        QCOMPARE(f.ctx.ipv6.previous, QStringLiteral("2001:db8:5::25"));
        // What the change handling hands on names the IPv4 side as unchanged.
        const AddressChange& change = f.changes[0];
        QCOMPARE(change.ip, kIpv4);
        QVERIFY(!change.ip_changed);
        QVERIFY(change.ip6_changed);
        QCOMPARE(change.previous_ip6, QStringLiteral("2001:db8:5::24"));
    }

    // A service that answers after the IPv4 side: the cycle's change goes out once, with both.
    void the_change_handling_waits_for_a_service_reading() {
        QString why;
        QVERIFY2(in_fresh_namespace({"ip link set lo up"}, &why), qPrintable(why));
        TextServiceServer service;
        service.set_reply("2001:db8:5::30\n");
        QVERIFY(service.listen_on_ipv6_loopback(0));
        Fixture f;
        f.ctx.extended.ipv6.source = Ipv6Source::Url;
        f.ctx.extended.ipv6.url = service.url(QStringLiteral("/"), QStringLiteral("[::1]")).toString();
        f.ctx.ipv6.recorded = true;
        f.ctx.ipv6.current = f.ctx.ipv6.previous = QStringLiteral("2001:db8:5::25");

        f.watch->cycle_started();
        f.acquired(QStringLiteral("198.51.100.9"));
        QCOMPARE(f.mails.size(), 0);
        QTRY_COMPARE(f.mails.size(), 1);
        QVERIFY(f.changes[0].ip_changed);
        QCOMPARE(f.changes[0].ip6, QStringLiteral("2001:db8:5::30"));
        QVERIFY(f.view.log.contains(QStringLiteral("[IPv6] 2001:db8:5::30 (::1)\r\n")));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("198.51.100.9"));
    }

    // A change that waited for its reading is complete when the reading is in: that is the time
    // kept with the address, as the texts of the change give it.
    void a_change_that_waits_for_its_reading_is_timed_when_complete() {
        QString why;
        QVERIFY2(in_fresh_namespace({"ip link set lo up"}, &why), qPrintable(why));
        TextServiceServer service;
        service.set_reply("2001:db8:5::30\n");
        QVERIFY(service.listen_on_ipv6_loopback(0));
        Fixture f;
        f.ctx.extended.ipv6.source = Ipv6Source::Url;
        f.ctx.extended.ipv6.url = service.url(QStringLiteral("/"), QStringLiteral("[::1]")).toString();

        f.watch->cycle_started();
        f.acquired(QStringLiteral("198.51.100.9"));
        QVERIFY(f.watch->reader().running());
        f.clock.advance_seconds(3);
        QTRY_COMPARE(f.ctx.state.last_ip, QStringLiteral("198.51.100.9"));
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(12-20-2026 / 09:00:03)"));
        QCOMPARE(f.mails.size(), 1);
        QCOMPARE(f.changes[0].time, f.ctx.now());
    }

    // The whole program: the IPv6 address comes with every cycle, the first one silently, a
    // new one as a change that opens the notice once.
    void the_program_follows_the_ipv6_address() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        RunningApp a;
        a.checker.set_mode(CheckerServer::Mode::Answer);
        a.checker.set_reply(checker_page_with(kIpv4));
        a.settings.auto_reload = 1;
        a.settings.on_crt = 1;
        a.state.current_ip = kIpv4;
        QFile conf(a.path(QStringLiteral("adrio.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[ipv6]\nenabled = 1\n");
        conf.close();
        QVERIFY(a.start());

        const QString first = QStringLiteral("[IPv6] 2001:db8:5::25 (veth0)\r\n");
        QTRY_VERIFY(a.window().log_text().contains(QStringLiteral("IPアドレスの取得に成功！")) &&
                    a.window().log_text().contains(first));
        QCOMPARE(a.window().tray_icon().shown_tooltip().section(u'\n', 1), QStringLiteral("IPv6 - 2001:db8:5::25"));
        QVERIFY(a.app->notice().window() == nullptr);
        QVERIFY(QFile::exists(a.path(ipv6_state_file::kFileName)));

        QVERIFY2(network_namespace::run({"ip -6 addr del 2001:db8:5::25/64 dev veth0",
                                         "ip -6 addr add 2001:db8:5::26/64 dev veth0 nodad"}, &why),
                 qPrintable(why));
        a.app->acquisition().start_acquisition();
        QTRY_VERIFY(a.app->notice().window() != nullptr);
        QCOMPARE(a.app->notice().window()->new_ip_text(), kIpv4);
        QVERIFY(a.window().log_text().contains(QStringLiteral("[IPv6] 2001:db8:5::26 (veth0)\r\n")));
        QCOMPARE(a.ctx().ipv6.previous, QStringLiteral("2001:db8:5::26"));
    }

    // The change command of the running program: an IPv6 change alone (the IPv4 address the same)
    // runs it once, with both families in its environment; the same pair again does not.
    void an_ipv6_change_alone_runs_the_change_command_once() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        RunningApp a;
        a.checker.set_mode(CheckerServer::Mode::Answer);
        a.checker.set_reply(checker_page_with(kIpv4));
        a.settings.auto_reload = 0;  // the command runs whatever the notices do
        a.state.current_ip = kIpv4;
        QFile conf(a.path(QStringLiteral("adrio.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[ipv6]\nenabled = 1\n\n[hook]\ncommand = echo \"$ADRIO_IP|$ADRIO_OLD_IP|$ADRIO_IP6|$ADRIO_OLD_IP6\" >> runs\n");
        conf.close();
        QVERIFY(a.start());
        const auto runs = [&a] {
            QFile file(a.path(QStringLiteral("runs")));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY(a.window().log_text().contains(QStringLiteral("IPアドレスの取得に成功！")) && a.window().log_text().contains(QStringLiteral("[IPv6] 2001:db8:5::25 (veth0)\r\n")));
        QVERIFY(a.app->change_command() != nullptr);
        QCOMPARE(runs(), QString());  // the first address is taken in silently

        QVERIFY2(network_namespace::run({"ip -6 addr del 2001:db8:5::25/64 dev veth0",
                                         "ip -6 addr add 2001:db8:5::26/64 dev veth0 nodad"}, &why),
                 qPrintable(why));
        a.app->acquisition().start_acquisition();
        const QString once = QStringLiteral("203.0.113.5|203.0.113.5|2001:db8:5::26|2001:db8:5::25\n");
        QTRY_COMPARE(runs(), once);
        QTRY_COMPARE(a.app->change_command()->running_count(), 0);

        QSignalSpy ended(&a.app->acquisition(), &Acquisition::attempt_ended);
        a.app->acquisition().start_acquisition();
        QTRY_VERIFY(ended.count() == 1 && !a.app->ipv6_watch().reader().running());
        QVERIFY(a.window().log_text().contains(QStringLiteral("IPアドレスの取得に成功！")));
        QTRY_COMPARE(a.app->change_command()->running_count(), 0);
        QCOMPARE(runs(), once);
    }

    // Every reading while monitoring is a row of family 6 in the history, beside the cycle's
    // IPv4 row: the address with its interface, or no address.
    void each_reading_is_a_history_row_of_family_6() {
        QString why;
        QVERIFY2(network_namespace::run(kTwoLinks, &why), qPrintable(why));
        RunningApp a;
        a.checker.set_mode(CheckerServer::Mode::Answer);
        a.checker.set_reply(checker_page_with(kIpv4));
        a.state.current_ip = kIpv4;
        QFile conf(a.path(QStringLiteral("adrio.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[ipv6]\nenabled = 1\n");
        conf.close();
        QVERIFY(a.start());
        const auto rows = [&a] {
            QStringList rows;
            HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(a.folder());
            if (opened.database)
                opened.database->for_each({}, [&rows](const HistoryRow& row) {
                    rows << QStringLiteral("%1 %2 %3 %4").arg(row.family).arg(history_outcome::word(row.outcome), row.address, row.service);
                    return true;
                });
            rows.sort();  // the two families' rows of a cycle in either order
            return rows;
        };
        QTRY_COMPARE(rows(), (QStringList{"4 ok 203.0.113.5 UGTOP", "6 ok 2001:db8:5::25 veth0"}));

        QVERIFY2(network_namespace::run({"ip -6 route del default", "ip link set veth0 down", "ip link set veth1 down"}, &why),
                 qPrintable(why));
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE(rows(), (QStringList{"4 ok 203.0.113.5 UGTOP", "4 ok 203.0.113.5 UGTOP", "6 no_address  インターフェース",
                                          "6 ok 2001:db8:5::25 veth0"}));
    }

    void service_answers_are_checked_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("read");  // the address, or the cause logged

        const QString not_an_address = QStringLiteral("応答がIPv6アドレスではありません");
        QTest::newRow("an address") << QByteArray("2001:db8:5::25\n") << 200 << "2001:db8:5::25";
        QTest::newRow("IPv4") << QByteArray("203.0.113.5\n") << 200 << not_an_address;
        QTest::newRow("loopback") << QByteArray("::1") << 200 << not_an_address;
        QTest::newRow("link-local") << QByteArray("fe80::1") << 200 << not_an_address;
        QTest::newRow("unique local") << QByteArray("fd00::1") << 200 << not_an_address;
        QTest::newRow("scope") << QByteArray("2001:db8::1%eth0") << 200 << not_an_address;
        QTest::newRow("an address and more") << QByteArray("2001:db8::1 <script>") << 200 << not_an_address;
        QTest::newRow("a page") << QByteArray(70000, 'x') << 200 << not_an_address;
        QTest::newRow("an error page with an address") << QByteArray("2001:db8::1") << 503 << "HTTP 503";
    }
    void service_answers_are_checked() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, read);
        QString why;
        QVERIFY2(network_namespace::run({"ip link set lo up"}, &why), qPrintable(why));
        TextServiceServer service;
        service.set_reply(body, status);
        QVERIFY(service.listen_on_ipv6_loopback(0));

        Ipv6Reader reader;
        std::optional<Ipv6Reading> reading;
        connect(&reader, &Ipv6Reader::finished, this, [&](const Ipv6Reading& r) { reading = r; });
        Ipv6Extras settings;
        settings.source = Ipv6Source::Url;
        settings.url = service.url(QStringLiteral("/"), QStringLiteral("[::1]")).toString();
        reader.start(settings);
        QTRY_VERIFY(reading.has_value());
        QCOMPARE(reading->address.value_or(reading->cause), read);
    }

    // The name resolves to both loopback addresses; only the IPv4 one listens.
    void a_service_is_asked_over_ipv6_only() {
        QString why;
        QVERIFY2(network_namespace::run({"ip link set lo up"}, &why), qPrintable(why));
        TextServiceServer over_ipv4;
        over_ipv4.set_reply("2001:db8:5::25\n");
        QVERIFY(over_ipv4.listen_on_loopback());
        Ipv6Reader reader;
        std::optional<Ipv6Reading> reading;
        connect(&reader, &Ipv6Reader::finished, this, [&](const Ipv6Reading& r) { reading = r; });
        Ipv6Extras settings;
        settings.source = Ipv6Source::Url;
        settings.url = over_ipv4.url(QStringLiteral("/"), QStringLiteral("localhost")).toString();
        reader.start(settings);
        QTRY_VERIFY(reading.has_value());
        QVERIFY(!reading->address);
        QCOMPARE(over_ipv4.connection_count(), 0);
    }
};

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QApplication application(argc, argv);
    TestIpv6Watch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ipv6_watch.moc"
