// The desktop notification of a change while the IPv6 address is monitored, in the running
// program, to a stand-in notification server: its body gains the IPv6 line. The interface the
// address is read from is a veth end of the test's own network namespace; the program's
// session bus is the test's own.

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include "acquisition/acquisition.h"
#include "app/adrio_app.h"
#include "core/app_context.h"
#include "core/extended_settings_file.h"
#include "support/network_namespace.h"
#include "support/notification_server.h"
#include "support/private_bus.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

const QString kOld = QStringLiteral("198.51.100.1");
const QString kNew = QStringLiteral("203.0.113.31");

const QStringList kLink{
    "ip link set lo up",
    "ip link add veth0 type veth peer name veth1",
    "ip link set veth1 up",
    "ip link set veth0 up",
    "ip -6 addr add 2001:db8:5::25/64 dev veth0 nodad",
    "ip -6 route add default via 2001:db8:5::1 dev veth0",
};

}  // namespace

class TestIpv6DesktopNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QString why;
        if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is missing");
        QVERIFY(bus_.start());
        bus_.become_session_bus_of_this_process();
        QVERIFY2(bus_.is_session_bus_of_this_process(), "the program's session bus is the test's own");
    }

    // An IPv4 change names the IPv6 address in use; an IPv6 change alone names the IPv4
    // address once and the IPv6 change on the second line.
    void the_body_gains_the_ipv6_line() {
        QString why;
        QVERIFY2(network_namespace::fresh(&why) && network_namespace::run(kLink, &why), qPrintable(why));
        NotificationServer server(bus_);
        QVERIFY(server.start());
        RunningApp a;
        a.settings.auto_reload = 1;
        a.settings.on_crt = 1;
        a.state.current_ip = kOld;
        a.checker.set_mode(CheckerServer::Mode::Answer);
        a.checker.set_reply(checker_page_with(kNew));
        QFile conf(a.path(extended_settings_file::kFileName));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[ipv6]\nenabled = 1\n\n[notify]\nmethod = desktop\n");
        conf.close();
        QVERIFY(a.start());
        QTRY_COMPARE(server.bodies(), QStringList{kOld + QStringLiteral(" → ") + kNew + QStringLiteral("\nIPv6: 2001:db8:5::25")});

        QVERIFY2(network_namespace::run({"ip -6 addr del 2001:db8:5::25/64 dev veth0",
                                         "ip -6 addr add 2001:db8:5::26/64 dev veth0 nodad"}, &why),
                 qPrintable(why));
        a.app->acquisition().start_acquisition();
        QTRY_COMPARE(server.bodies().size(), 2);
        QCOMPARE(server.bodies().last(), kNew + QStringLiteral("\nIPv6: 2001:db8:5::25 → 2001:db8:5::26"));
        a.app->shutdown(AdrioApp::EndCause::Signal);
    }

private:
    PrivateBus bus_;
};

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QApplication application(argc, argv);
    TestIpv6DesktopNotice test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ipv6_desktop_notice.moc"
