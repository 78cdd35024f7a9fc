// What the desktop notifications say: the change from the previous address, and a failure's
// service and reason, each on one bounded line whatever came from outside.

#include <QTest>

#include "core/clock.h"
#include "notify/desktop_notices.h"
#include "notify/noticed_change.h"

// Calls the two builder functions directly and compares the finished texts, so no notification
// server takes part. Qt Test runs each slot ending in _data first and then its partner once per
// row.
class TestDesktopNotices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_change_names_the_previous_address_as_the_notice_window_does_data() {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("body");
        QTest::newRow("an address") << "198.51.100.1" << "198.51.100.1 → 203.0.113.31";
        QTest::newRow("after a give-up") << "127.0.0.1" << "取得エラー → 203.0.113.31";
        QTest::newRow("forced at start-up") << "アドリオ起動" << "アドリオ起動 → 203.0.113.31";
        // With no previous address the arrow is left out too, and the new address stands alone.
        QTest::newRow("first run") << "" << "203.0.113.31";
        // The carriage return and line feed together become one blank, while the angle brackets
        // pass through unchanged.
        QTest::newRow("a hand-edited settings file") << "1.2.3.4\r\n<b>x</b>" << "1.2.3.4 <b>x</b> → 203.0.113.31";
    }
    void a_change_names_the_previous_address_as_the_notice_window_does() {
        QFETCH(QString, previous);
        QFETCH(QString, body);
        // The IPv6 members are left out of the initializer and keep their defaults, which gives a
        // body without an IPv6 line.
        const DesktopNotification n = desktop_notices::change_notification(
            {QStringLiteral("203.0.113.31"), previous, QStringLiteral("(11-11-2002 / 10:00:00)"), QDateTime()});
        QCOMPARE(n.summary, QStringLiteral("IPアドレスが変わりました"));
        QCOMPARE(n.body, body);
        // The order is checked as well as the content: copy comes first, then open.
        QCOMPARE(n.actions.size(), 2);
        QCOMPARE(n.actions[0].key, desktop_notices::kCopyAction);
        QCOMPARE(n.actions[0].label, QStringLiteral("コピー"));
        QCOMPARE(n.actions[1].key, desktop_notices::kOpenAction);
        QCOMPARE(n.actions[1].label, QStringLiteral("開く"));
    }

    // While IPv6 is monitored, a second line: its change, or the address when only IPv4 changed.
    void the_ipv6_line_follows_while_monitored_data() {
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<QString>("ip6");
        QTest::addColumn<QString>("previous_ip6");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("body");
        const QString first = QStringLiteral("198.51.100.1 → 203.0.113.31");
        // The addresses differ and changed is true, yet no second line appears: monitored alone
        // decides whether there is one.
        QTest::newRow("not monitored") << false << "2001:db8::2" << "2001:db8::1" << true << first;
        QTest::newRow("changed") << true << "2001:db8::2" << "2001:db8::1" << true << first + "\nIPv6: 2001:db8::1 → 2001:db8::2";
        // With changed false the address is written once, without an arrow.
        QTest::newRow("only IPv4 changed") << true << "2001:db8::2" << "2001:db8::2" << false << first + "\nIPv6: 2001:db8::2";
        // An empty IPv6 address is written as なし on whichever side of the arrow it falls; with no
        // change it stands there alone.
        QTest::newRow("gone") << true << "" << "2001:db8::1" << true << first + "\nIPv6: 2001:db8::1 → なし";
        QTest::newRow("back") << true << "2001:db8::2" << "" << true << first + "\nIPv6: なし → 2001:db8::2";
        QTest::newRow("none all along") << true << "" << "" << false << first + "\nIPv6: なし";
    }
    void an_ipv6_change_alone_names_the_ipv4_address_once() {
        const DesktopNotification n = desktop_notices::change_notification(
            {QStringLiteral("203.0.113.31"), QStringLiteral("203.0.113.31"), QString(), QDateTime(), true,
             QStringLiteral("2001:db8::2"), QStringLiteral("2001:db8::1"), true});
        QCOMPARE(n.body, QStringLiteral("203.0.113.31\nIPv6: 2001:db8::1 → 2001:db8::2"));
    }
    void the_ipv6_line_follows_while_monitored() {
        QFETCH(bool, monitored);
        QFETCH(QString, ip6);
        QFETCH(QString, previous_ip6);
        QFETCH(bool, changed);
        QFETCH(QString, body);
        // The empty stamp and the invalid date do not show in the result, since the body holds
        // addresses only.
        const DesktopNotification n = desktop_notices::change_notification(
            {QStringLiteral("203.0.113.31"), QStringLiteral("198.51.100.1"), QString(), QDateTime(), monitored, ip6, previous_ip6, changed});
        QCOMPARE(n.body, body);
    }

    void a_failure_names_its_service_and_reason_on_a_line_each_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("body");
        QTest::newRow("as the log names them") << "ipify" << "証明書を確認できません: 期限切れ"
                                               << "ipify\n証明書を確認できません: 期限切れ";
        // A run of such characters shrinks to one blank: tab and escape together leave "503 [31m",
        // and the direction override U+202E becomes the blank before "end". The one line break
        // left in the body is the separator between service and reason.
        QTest::newRow("breaks and controls become blanks")
            << "https://ip.example/\r\n偽の行" << "HTTP 503\t\x1b[31m\u202Eend"
            << "https://ip.example/ 偽の行\nHTTP 503 [31m end";
        // The reason is cut to 120 characters including the ellipsis: of 200 characters 119
        // remain, followed by "…". The service on its own line does not count towards this.
        QTest::newRow("a long reason is cut") << "ipify" << QString(200, u'あ')
                                              << QStringLiteral("ipify\n") + QString(119, u'あ') + QStringLiteral("…");
    }
    void a_failure_names_its_service_and_reason_on_a_line_each() {
        QFETCH(QString, service);
        QFETCH(QString, reason);
        QFETCH(QString, body);
        const DesktopNotification n = desktop_notices::failure_notification(service, reason);
        QCOMPARE(n.summary, QStringLiteral("IPアドレスを取得できません"));
        QCOMPARE(n.body, body);
    }
};

// Only text is built here, so an application object without a GUI is enough and the test needs no
// display.
QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "test_desktop_notices.moc"
