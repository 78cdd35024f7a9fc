// Desktop notifications over D-Bus against a stand-in notification server on a private bus of
// the test's own: what the server is asked to show, the user's clicks on it, and every way
// there can be no server, each told within the bound and never from inside send().

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <chrono>

#include "platform/dbus_notifier.h"
#include "support/notification_server.h"
#include "support/private_bus.h"

using namespace std::chrono_literals;

namespace {

// The three texts arrive at the server as app_name, app_icon and the desktop-entry hint, in this
// order.
const DbusNotifier::Identity kIdentity{QStringLiteral("アドリオ"), QStringLiteral("adrio"),
                                       QStringLiteral("jp.example.adrio")};

// What one send() reported.
struct Outcome {
    QStringList failures;  // one entry per call of `sent`; empty text: shown
    // Keys of the actions clicked, in order of arrival.
    QStringList chosen;
    // The callback holds a pointer to this Outcome and appends to it later from the event loop, so
    // the object must stay in place while an answer can still come.
    DesktopNotifier::Sent sent() {
        return [this](const QString& failure) { failures << failure; };
    }
    DesktopNotifier::Chosen on_chosen() {
        return [this](const QString& key) { chosen << key; };
    }
};

// A notification with a fixed summary and two actions, each a key and its label; the body tells
// one from another.
DesktopNotification change(const QString& body) {
    return {QStringLiteral("IPアドレスが変わりました"), body,
            {{QStringLiteral("copy"), QStringLiteral("コピー")}, {QStringLiteral("open"), QStringLiteral("開く")}}};
}

// The connections on the bus, the probe's own included.
int connections_on(const QDBusConnection& probe) {
    const QStringList names = probe.interface()->registeredServiceNames().value();
    // The bus gives each connection one unique name starting with a colon. Well-known names are
    // skipped, otherwise a connection that owns one would count twice.
    return int(std::count_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(u':'); }));
}

// A value that is not an array gives an empty list, so a missing field shows up as a failed
// comparison.
QStringList strings(const QJsonValue& array) {
    QStringList list;
    for (const QJsonValue& v : array.toArray()) list << v.toString();
    return list;
}

}  // namespace

class TestDbusNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A skip here skips every test of the class, as each needs a private bus.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is missing");
    }

    void the_server_gets_the_notification_with_the_program_s_icon_entry_and_actions() {
        // Declared in the order bus, server, notifier, and so destroyed in reverse: the notifier
        // goes while its bus still runs. The other tests keep the same order.
        PrivateBus bus;
        QVERIFY(bus.start());
        NotificationServer server(bus);
        QVERIFY(server.start());
        // A separate connection for counting, so that looking at the bus does not involve the
        // notifier.
        const QDBusConnection probe = QDBusConnection::connectToBus(bus.address(), QStringLiteral("probe"));
        DbusNotifier notifier(kIdentity, bus.address());
        // Nothing is connected before the first notification: the stand-in and the probe alone.
        QCOMPARE(connections_on(probe), 2);

        Outcome outcome;
        notifier.send(change(QStringLiteral("198.51.100.1 → 203.0.113.31")), outcome.sent(), outcome.on_chosen());
        QCOMPARE(outcome.failures.size(), 0);  // never from inside send()
        // QTRY_COMPARE runs the event loop until the answer is in. One empty text means one
        // report, and that the notification was shown.
        QTRY_COMPARE(outcome.failures, QStringList{QString()});
        // The notifier's own connection has joined the two from before, and it is still open after
        // the answer.
        QCOMPARE(connections_on(probe), 3);
        // Qt keeps a named connection until it is told to drop it, so the name is released here.
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

        const QList<QJsonObject> calls = server.calls();
        QCOMPARE(calls.size(), 1);
        const QJsonObject& call = calls.first();
        QCOMPARE(call[QStringLiteral("app_name")].toString(), QStringLiteral("アドリオ"));
        QCOMPARE(call[QStringLiteral("app_icon")].toString(), QStringLiteral("adrio"));
        QCOMPARE(call[QStringLiteral("summary")].toString(), QStringLiteral("IPアドレスが変わりました"));
        QCOMPARE(call[QStringLiteral("body")].toString(), QStringLiteral("198.51.100.1 → 203.0.113.31"));
        // Actions travel as one flat list in which key and label alternate, so two actions make
        // four strings.
        QCOMPARE(strings(call[QStringLiteral("actions")]),
                 (QStringList{"copy", "コピー", "open", "開く"}));
        QCOMPARE(call[QStringLiteral("hints")].toObject()[QStringLiteral("desktop-entry")].toString(),
                 QStringLiteral("jp.example.adrio"));
        // Zero means that no earlier notification is replaced, and an expiry of -1 leaves the
        // display time to the server.
        QCOMPARE(call[QStringLiteral("replaces_id")].toInt(), 0);
        QCOMPARE(call[QStringLiteral("expire_timeout")].toInt(), -1);
    }

    void the_body_is_escaped_only_for_a_server_that_reads_markup_data() {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("received");
        QTest::newRow("plain server") << false << QStringLiteral("<b>ipify</b> & \"co\"");
        // The characters <, > and & are replaced while the double quotes stay, as they need no
        // escaping in text between tags.
        QTest::newRow("markup server") << true << QStringLiteral("&lt;b&gt;ipify&lt;/b&gt; &amp; \"co\"");
    }
    void the_body_is_escaped_only_for_a_server_that_reads_markup() {
        QFETCH(bool, markup);
        QFETCH(QString, received);
        PrivateBus bus;
        QVERIFY(bus.start());
        NotificationServer server(bus);
        QVERIFY(server.start(markup));
        DbusNotifier notifier(kIdentity, bus.address());
        Outcome outcome;
        DesktopNotification n = change(QStringLiteral("<b>ipify</b> & \"co\""));
        n.summary = QStringLiteral("<i>summary</i>");
        // An empty function in place of the click callback: a sender that does not care about
        // clicks can leave it out.
        notifier.send(n, outcome.sent(), {});
        QTRY_COMPARE(outcome.failures, QStringList{QString()});
        // value(0) gives an empty object if no call was recorded, so the test fails on the
        // comparison and does not read past the list.
        QCOMPARE(server.calls().value(0)[QStringLiteral("body")].toString(), received);
        // The summary is plain text on every server.
        QCOMPARE(server.calls().value(0)[QStringLiteral("summary")].toString(), QStringLiteral("<i>summary</i>"));
    }

    void a_chosen_action_reaches_its_own_notification_while_it_is_shown() {
        PrivateBus bus;
        QVERIFY(bus.start());
        NotificationServer server(bus);
        QVERIFY(server.start());
        DbusNotifier notifier(kIdentity, bus.address());
        Outcome first, second;
        notifier.send(change(QStringLiteral("a")), first.sent(), first.on_chosen());
        // Waiting for the first answer before sending again fixes the order of the recorded calls:
        // index 0 is the first notification, index 1 the second.
        QTRY_COMPARE(first.failures.size(), 1);
        notifier.send(change(QStringLiteral("b")), second.sent(), second.on_chosen());
        QTRY_COMPARE(second.failures, QStringList{QString()});
        const int first_id = server.calls().value(0)[QStringLiteral("id")].toInt();
        const int second_id = server.calls().value(1)[QStringLiteral("id")].toInt();
        // Clicks are told apart by these ids, so the rest of the test would prove nothing if they
        // were equal.
        QVERIFY(first_id != second_id);

        QVERIFY(server.invoke(second_id, QStringLiteral("copy")));
        QTRY_COMPARE(second.chosen, QStringList{"copy"});
        // Both notifications offer a "copy" action, so the key alone does not decide who is told;
        // the id has to.
        QCOMPARE(first.chosen, QStringList());

        // Once closed, a click that still names it reaches nobody; the signals come in order,
        // so the first notification's click below arrives after it.
        QVERIFY(server.close(second_id));
        QVERIFY(server.invoke(second_id, QStringLiteral("open")));
        QVERIFY(server.invoke(first_id, QStringLiteral("open")));
        QTRY_COMPARE(first.chosen, QStringList{"open"});
        // The late "open" has not been added, so the list still holds the one click made before
        // closing.
        QCOMPARE(second.chosen, QStringList{"copy"});
    }

    void without_a_server_it_says_why_within_the_bound_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("failure");
        // The three rows fail at different stages: no owner of the name, an owner that stays
        // quiet, and no bus to connect to. Each has its own message.
        QTest::newRow("nobody owns the name") << "no server" << "通知サーバーがありません";
        QTest::newRow("a server that never answers") << "silent" << "通知サーバーが応答しません";
        QTest::newRow("no bus at all") << "no bus" << "セッションバスに接続できません";
    }
    void without_a_server_it_says_why_within_the_bound() {
        QFETCH(QString, situation);
        QFETCH(QString, failure);
        PrivateBus bus;
        QVERIFY(bus.start());
        // Started in the "silent" row alone; otherwise the object exists but nobody owns the
        // service name.
        NotificationServer server(bus);
        if (situation == QLatin1String("silent")) QVERIFY(server.start(false, /*silent=*/true));
        // The address is well formed, but its socket file does not exist, so connecting fails
        // although the private bus is running.
        const QString address = situation == QLatin1String("no bus")
                                    ? QStringLiteral("unix:path=") + bus.file_path(QStringLiteral("no-such-socket"))
                                    : bus.address();
        // A bound of 1.5 seconds lets the silent row give up well within the 5 seconds that
        // QTRY_COMPARE waits by default.
        DbusNotifier notifier(kIdentity, address, 1500ms);
        Outcome outcome, next;
        notifier.send(change(QStringLiteral("x")), outcome.sent(), outcome.on_chosen());
        // Even a failure known at once, such as the missing bus, must arrive later through the
        // event loop.
        QCOMPARE(outcome.failures.size(), 0);
        QTRY_COMPARE(outcome.failures, QStringList{failure});
        // The next one is tried afresh; by its answer every late reply to the first has come,
        // and none of them was reported twice.
        notifier.send(change(QStringLiteral("y")), next.sent(), {});
        QTRY_COMPARE(next.failures, QStringList{failure});
        QCOMPARE(outcome.failures, QStringList{failure});
        // No row may leave a recorded notification behind, the silent server's included.
        QCOMPARE(server.calls().size(), 0);
    }
};

// A QCoreApplication is enough: D-Bus needs the event loop but no display.
QTEST_GUILESS_MAIN(TestDbusNotifier)
#include "test_dbus_notifier.moc"
