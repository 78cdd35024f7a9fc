// The dynamic DNS entries and the change command in the running program.

#include <QFile>
#include <QTest>

#include "app/adrio_app.h"
#include "ddns/change_command.h"
#include "ddns/ddns_updater.h"
#include "support/ddns_stand_in.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");

struct DdnsApp : RunningApp {
    DdnsStandIn provider;  // plain HTTP: the shipped program trusts no test authority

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
    QString hook_ip() const {
        QFile file(path(QStringLiteral("hook_ip")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void wait_for_the_address() { QTRY_COMPARE(window().windowTitle(), kAddress + QStringLiteral(" - アドリオ")); }
};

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

    void nothing_configured_nothing_made() {
        DdnsApp a;
        QVERIFY(a.start());
        a.wait_for_the_address();
        QVERIFY(a.app->ddns() == nullptr);
        QVERIFY(a.app->change_command() == nullptr);
        QVERIFY(!a.entries().contains(QStringLiteral("ddns.state")));
        a.window().close();
    }
};

QTEST_MAIN(TestDdnsInApp)
#include "test_ddns_in_app.moc"
