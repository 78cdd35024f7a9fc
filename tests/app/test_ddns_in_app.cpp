// The dynamic DNS entries and the change command in the running program.

#include <QFile>
#include <QTest>

#include <algorithm>

#include "acquisition/acquisition.h"
#include "app/adrio_app.h"
#include "notify/change_command.h"
#include "ddns/ddns_state.h"
#include "ddns/ddns_updater.h"
#include "support/ddns_stand_in.h"
#include "support/running_app.h"
#include "support/text_service_server.h"
#include "ui/main_window.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");

struct DdnsApp : RunningApp {
    DdnsStandIn provider;  // plain HTTP: the shipped program trusts no test authority

    // Given the folder of an earlier instance, the new one goes on with the files that instance
    // left.
    explicit DdnsApp(const QString& folder = QString()) : RunningApp(folder) {
        if (!provider.listen_on_loopback()) qFatal("no port for the stand-in");
        provider.set_reply("ok");
        // Neither the notice, the page nor the mail: what follows runs all the same.
        settings.auto_reload = 0;
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kAddress));
    }
    void write_conf() {
        QFile conf(path(QStringLiteral("adrio.conf")));
        if (!conf.open(QIODevice::WriteOnly)) qFatal("no adrio.conf");
        conf.write("[ddns.1]\nprovider = url\nname = Home\nurl = " + provider.origin().toUtf8() +
                   "/u?ip={IP}\n\n[ddns.2]\nprovider = bogus\n\n[hook]\ncommand = printf '%s,' \"$ADRIO_IP\" >> hook_ip\n");
    }
    // A missing file gives an empty text, so the tests can poll this before the command has run.
    QString hook_ip() const {
        QFile file(path(QStringLiteral("hook_ip")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void wait_for_the_address() { QTRY_COMPARE(window().windowTitle(), kAddress + QStringLiteral(" - アドリオ")); }
};

// Builds a log line as the window holds it, with CR LF at its end. The fixed time works because
// the clock in these tests stands at 13:15:12.
QString line(const QString& message) { return QStringLiteral("13:15:12 ") + message + QStringLiteral("\r\n"); }

}  // namespace

class TestDdnsInApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_change_updates_the_entries_and_runs_the_command_once() {
        DdnsApp a;
        a.write_conf();
        a.state.current_ip = QStringLiteral("198.51.100.3");
        QVERIFY(a.start());
        a.wait_for_the_address();
        QTRY_VERIFY(a.window().log_text().contains(line(QStringLiteral("[Home] 192.0.2.7 に更新しました．．．"))));
        QVERIFY(a.window().log_text().contains(line(QStringLiteral("[ddns.2] provider bogus は使えません．．．この設定は使いません．．．"))));
        QCOMPARE(a.provider.requests().size(), 1);
        QCOMPARE(a.provider.requests().first().target, QByteArray("/u?ip=192.0.2.7"));
        QTRY_COMPARE(a.hook_ip(), kAddress + u',');
        // Command and updater both have to be done before the window closes, so nothing is under
        // way when the second instance starts in the same folder.
        QTRY_COMPARE(a.app->change_command()->running_count(), 0);
        QTRY_VERIFY(a.app->ddns()->is_idle());
        a.window().close();

        // Started again with another previous address: a change, but nothing new to send or run.
        DdnsApp again(a.folder());
        again.provider.close();
        again.state.current_ip = QStringLiteral("198.51.100.4");
        again.write_conf();
        QVERIFY(again.start());
        again.wait_for_the_address();
        QTRY_VERIFY(again.app->ddns()->is_idle());
        QCOMPARE(again.provider.connection_count(), 0);
        QCOMPARE(again.hook_ip(), kAddress + u',');
        QCOMPARE(again.app->ddns()->summary(QStringLiteral("ddns.1")).sent_ip, kAddress);
    }

    // IPv6 from a service on ::1: the first acquisition sends both families, and an IPv6
    // change while the IPv4 side fails sends IPv6 alone, the last IPv4 address beside it.
    void both_families_go_out_and_an_ipv6_change_goes_out_while_ipv4_fails() {
        TextServiceServer ipv6_service;
        ipv6_service.set_reply("2001:db8:5::25\n");
        // Port 0 lets the system choose a free one. The configuration names that port, so it can
        // be written only after this call.
        if (!ipv6_service.listen_on_ipv6_loopback(0)) QSKIP("no ::1 here");
        DdnsApp a;
        {
            // The block ends the life of conf, which closes the file and puts its text on disk
            // before the program starts.
            QFile conf(a.path(QStringLiteral("adrio.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[ipv6]\nenabled = 1\nsource = http://[::1]:" + QByteArray::number(ipv6_service.serverPort()) +
                       "/\n\n[ddns.1]\nprovider = url\nname = Both\nfamily = both\nurl = " + a.provider.origin().toUtf8() +
                       "/both?ip={IP}&ip6={IP6}\n\n[ddns.2]\nprovider = url\nname = Four\nurl = " + a.provider.origin().toUtf8() +
                       "/four?ip={IP}\n");
        }
        QVERIFY(a.start());
        a.wait_for_the_address();
        QTRY_COMPARE(a.provider.requests().size(), 2);
        QTRY_VERIFY(a.app->ddns()->is_idle());
        QByteArrayList targets;
        for (const DdnsStandIn::Request& r : a.provider.requests()) targets.append(r.target);
        // The two entries send independently and their requests may arrive in either order, so
        // they are sorted before the comparison.
        std::sort(targets.begin(), targets.end());
        QCOMPARE(targets, (QByteArrayList{"/both?ip=192.0.2.7&ip6=2001%3Adb8%3A5%3A%3A25", "/four?ip=192.0.2.7"}));

        a.checker.close();
        ipv6_service.set_reply("2001:db8:5::26\n");
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE_WITH_TIMEOUT(a.provider.requests().size(), 3, 30000);
        QCOMPARE(a.provider.requests().last().target, QByteArray("/both?ip=192.0.2.7&ip6=2001%3Adb8%3A5%3A%3A26"));
        QTRY_VERIFY(a.app->ddns()->is_idle());
        // Counted again once the updater is idle, so a late fourth request would be noticed.
        QCOMPARE(a.provider.requests().size(), 3);
        // A separate store reads the folder, so this checks what was saved on disk and not what
        // the program holds in memory.
        QCOMPARE(DdnsStateStore(a.folder()).entry(QStringLiteral("ddns.1/ipv6")).sent_ip, QStringLiteral("2001:db8:5::26"));
        a.window().close();
    }

    void nothing_configured_nothing_made() {
        DdnsApp a;
        QVERIFY(a.start());
        a.wait_for_the_address();
        // Without configuration neither object exists, so code that uses ddns() or
        // change_command() has to expect null.
        QVERIFY(a.app->ddns() == nullptr);
        QVERIFY(a.app->change_command() == nullptr);
        QVERIFY(!a.entries().contains(QStringLiteral("ddns.state")));
        a.window().close();
    }
};

QTEST_MAIN(TestDdnsInApp)
#include "test_ddns_in_app.moc"
