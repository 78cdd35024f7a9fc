#include <QSignalSpy>
#include <QTest>

#include "acquisition_rig.h"
#include "core/cp932.h"
#include "support/checker_server.h"

namespace {


// The service box texts that select a profile. The comparison is exact: a lower-case "ugtop"
// counts as an unknown text.
const QString kUgtop = QStringLiteral("UGTOP");
const QString kShindan = QStringLiteral("診断くん");

// A UGTOP-like page: Japanese text in front, "IP =" at the 1-based position, the address
// six characters behind it.
QString ugtop_page(int marker_pos, const QString& address_and_rest) {
    return CheckerServer::page_with_marker_at(marker_pos, QStringLiteral("IP =  ") + address_and_rest);
}

QString shindan_page(int marker_pos, const QString& address_and_rest) {
    // 25 characters from the start of the marker to the address.
    const QString gap = QStringLiteral(" ：あなたのアドレス＝").leftJustified(14, u' ');
    // The label has 11 characters and is padded with three blanks to 14; with the 11 of
    // REMOTE_ADDR that makes the 25 characters up to the address.
    return CheckerServer::page_with_marker_at(marker_pos, QStringLiteral("REMOTE_ADDR") + gap + address_and_rest);
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named like a test
// with _data behind it supplies that test's rows. A test with rows is called once for each row, so
// its server and rig are built anew every time.
class TestAcquisition : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_service_end_to_end_data();
    void each_service_end_to_end();
    void only_the_first_block_is_kept();
    void marker_scan_window_data();
    void marker_scan_window();
    void address_extraction_data();
    void address_extraction();
    void cut_that_is_not_an_address_fails_data();
    void cut_that_is_not_an_address_fails();
    void failed_cycle_switches_service_data();
    void failed_cycle_switches_service();
    void unreachable_service_gives_up_after_five_attempts();
    void third_attempt_succeeds();
    void new_cycle_keeps_the_retry_count();
    void error_mail_gating_data();
    void error_mail_gating();
    void restart_while_reply_awaited();
    void first_acquisition_at_start_up();
    void interval_clamp_data();
    void interval_clamp();
    void timers_at_creation();
    void the_parse_tick_comes_a_full_interval_after_the_reply();
};

void TestAcquisition::each_service_end_to_end_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("address");

    // Japanese text in front of the marker: positions count characters, not CP932 bytes.
    const QString head = QStringLiteral("<html><title>あなたのIPアドレス</title>");
    // The front text is 31 characters long, so asking for position 200 - 31 = 169 in the part
    // behind it puts the marker at position 200 of the whole page. The shindan row does the same
    // with 450 - 31 = 419. Both positions lie inside the scan window of their service.
    QTest::newRow("UGTOP") << kUgtop
                           << head + ugtop_page(200 - head.size(), QStringLiteral("203.0.113.5</b><br>ホスト名"))
                           << QByteArray("GET http://127.0.0.1\r\n\r\n") << QStringLiteral("203.0.113.5");
    QTest::newRow("shindan") << kShindan
                             << head + shindan_page(450 - head.size(), QStringLiteral("198.51.100.23｡ 以上です"))
                             << QByteArray("GET http://127.0.0.1/e/?\r\n\r\n") << QStringLiteral("198.51.100.23");
}

void TestAcquisition::each_service_end_to_end() {
    QFETCH(QString, service);
    QFETCH(QString, page);
    QFETCH(QByteArray, request);
    QFETCH(QString, address);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(page);
    AcquisitionRig rig(server.port(), service);
    // With the tray mode on, the cycle reports to the tray; the list of refreshes is compared
    // further down.
    rig.ctx.settings.tray_mode = 1;
    // Any value other than 0 will do here; it shows that the start resets the count.
    rig.ctx.reload_elapsed = 1234;
    rig.view.copy_template = QStringLiteral("ＨＴＴＰサーバー");

    rig.acquisition->start_acquisition();
    // From here to the wait below no event has been processed, so these are the effects of the
    // start call alone.
    QCOMPARE(rig.ctx.reload_elapsed, 0);
    QCOMPARE(rig.view.caption, QStringLiteral("IPアドレス取得中 - アドリオ"));
    QCOMPARE(rig.view.ip_cap, QStringLiteral("IPアドレスを取得しています..."));
    QVERIFY(!rig.view.ip_cap_enabled);
    QCOMPARE(rig.view.ip_cap_point_size, 10.0);

    // Runs the event loop until the success handler has been called, or fails after the time limit
    // of the macro.
    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    QCOMPARE(server.requests(), QList<QByteArray>{request});
    QCOMPARE(rig.outcomes.handled_ips.first(), address);
    QCOMPARE(rig.ctx.state.current_ip, address);

    const QString host = QStringLiteral("127.0.0.1");
    // The whole log is compared, so an extra, missing or misplaced line fails the test. The
    // disconnect comes before the success line: the connection is closed before the result is
    // reported.
    QCOMPARE(rig.view.log, rig.host_line(host, kConnectMsg) + rig.host_line(host, kRequestMsg) +
                               rig.host_line(host, kReceivedMsg) + rig.host_line(host, kDisconnectMsg) +
                               rig.line(kSuccessMsg));
    // The pane holds the reply with one CR LF added, and the engine keeps the same text for its
    // parse.
    QCOMPARE(rig.view.response, page + QStringLiteral("\r\n"));
    QCOMPARE(rig.acquisition->state().response_text, rig.view.response);
    QCOMPARE(rig.view.caption, address + QStringLiteral(" - アドリオ"));
    QCOMPARE(rig.view.ip_cap, QStringLiteral("http://") + address);
    QVERIFY(rig.view.ip_cap_enabled);
    QCOMPARE(rig.view.ip_cap_point_size, 14.0);
    QVERIFY(rig.view.lan_button_enabled);
    // Two refreshes are expected, one at the start of the cycle and one with the address.
    QCOMPARE(rig.view.tray_refreshes,
             (QList<RecordingView::TrayRefresh>{
                 {QStringLiteral("アドリオ - 取得中"), QStringLiteral("[ 取得中 ]")},
                 {QStringLiteral("アドリオ - ") + address, QStringLiteral("[ ") + address + QStringLiteral(" ]")}}));

    const AcquisitionState& st = rig.acquisition->state();
    // The sum is 0 only if none of the four flags is left set, so one comparison covers them all.
    QCOMPARE(st.acquiring + st.request_pending + st.request_sent + st.response_received, 0);
    QCOMPARE(st.retry_count, 0);
    QVERIFY(!rig.acquisition->timer1_enabled());
    QVERIFY(!rig.acquisition->timer1().isActive());
    QVERIFY(rig.outcomes.mails_with_ip.isEmpty());
    // The server learns of the close through its own socket events, later than the engine acts, so
    // this has to be waited for.
    QTRY_COMPARE(server.connections_closed(), 1);
}

// The reply is sent in two parts, and the second part has a marker and an address of its own. If
// the engine appended or replaced its text on the second arrival, the pane and the stored response
// would differ from the first part.
void TestAcquisition::only_the_first_block_is_kept() {
    const QString first = ugtop_page(160, QStringLiteral("192.0.2.44<br>"));
    const QString second = QStringLiteral("<p>続きのブロック IP =  10.0.0.1<</p>");
    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(first + second);
    // The split point is a byte count on the wire, so it is taken from the CP932 encoding; the
    // character count would be too small because the Japanese characters take two bytes there.
    server.set_split(cp932::encode(first).size(), -1);
    AcquisitionRig rig(server.port());
    rig.view.interval = QStringLiteral("1000");  // room for the second block before the parse
    // Counts arrivals at the client itself, which proves that the second block did come in and was
    // ignored by the cycle.
    QSignalSpy arrivals(&rig.acquisition->client(), &TcpClient::data_arrival);

    rig.acquisition->start_acquisition();
    // The first block must have been handled before the rest is released, otherwise both could
    // reach the client as one arrival.
    QTRY_COMPARE(rig.acquisition->state().data_arrived, std::uint8_t(1));
    server.release_rest();
    QTRY_COMPARE(arrivals.count(), 2);
    QCOMPARE(rig.view.log.count(kReceivedMsg), 1);
    QCOMPARE(rig.view.response, first + QStringLiteral("\r\n"));

    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("192.0.2.44"));
    QCOMPARE(rig.acquisition->state().response_text, first + QStringLiteral("\r\n"));
}

// The marker may start anywhere from the scan start up to and including 600 characters after it.
// For UGTOP that is 150 to 750. The shindan rows put the far end at 1000, which makes the start
// 400.
void TestAcquisition::marker_scan_window_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("marker_pos");
    QTest::addColumn<bool>("found");

    QTest::newRow("UGTOP at scan start") << kUgtop << 150 << true;
    QTest::newRow("UGTOP before scan start") << kUgtop << 149 << false;
    QTest::newRow("UGTOP at +600") << kUgtop << 750 << true;
    QTest::newRow("UGTOP at +601") << kUgtop << 751 << false;
    QTest::newRow("shindan at +600") << kShindan << 1000 << true;
    QTest::newRow("shindan at +601") << kShindan << 1001 << false;
}

void TestAcquisition::marker_scan_window() {
    QFETCH(QString, service);
    QFETCH(int, marker_pos);
    QFETCH(bool, found);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(service == kUgtop ? ugtop_page(marker_pos, QStringLiteral("192.0.2.1<"))
                                       : shindan_page(marker_pos, QStringLiteral("192.0.2.1｡")));
    AcquisitionRig rig(server.port(), service);
    // A value that no reply contains, so an unchanged last_ip can be told from one overwritten by
    // the failure.
    rig.ctx.state.last_ip = QStringLiteral("192.0.2.99");

    rig.acquisition->start_acquisition();
    // Waits for either ending, so a wrong outcome shows up in the comparisons below and not as a
    // timeout.
    QTRY_VERIFY(rig.view.log.contains(kSuccessMsg) || rig.view.log.contains(kFailedCycleMsg));
    if (found) {
        QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("192.0.2.1"));
        QCOMPARE(rig.outcomes.handled_ips.size(), 1);
    } else {
        QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("127.0.0.1"));
        QVERIFY(rig.outcomes.handled_ips.isEmpty());
        // The failure line directly follows the disconnect: a page without a marker in the window
        // ends the cycle with no retry.
        QVERIFY(rig.view.log.endsWith(rig.host_line(QStringLiteral("127.0.0.1"), kDisconnectMsg) +
                                      rig.line(kFailedCycleMsg)));
        QCOMPARE(rig.ctx.state.last_ip, QStringLiteral("192.0.2.99"));
    }
}

// The address is cut from a fixed place behind the marker, up to the end marker or 15 characters
// at most, the length of the longest dotted address. In the second row 11 address characters and
// four of the five blanks are taken, so xyz is never reached.
void TestAcquisition::address_extraction_data() {
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("address");

    QTest::newRow("ends at the end marker") << QStringLiteral("203.0.113.5<br>") << QStringLiteral("203.0.113.5");
    // The cut takes 15 characters; the blanks at its end are dropped.
    QTest::newRow("no end marker within 15") << QStringLiteral("203.0.113.5     xyz<")
                                             << QStringLiteral("203.0.113.5");
    // The address has exactly 15 characters and the end marker is the 16th, so the limit and not
    // the marker ends the cut.
    QTest::newRow("end marker just past 15") << QStringLiteral("198.151.100.255<") << QStringLiteral("198.151.100.255");
    // The pane's CR LF ends the reply text; it is dropped from the cut.
    QTest::newRow("fewer than 15 left") << QStringLiteral("11.1.2.3") << QStringLiteral("11.1.2.3");
}

void TestAcquisition::address_extraction() {
    QFETCH(QString, tail);
    QFETCH(QString, address);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(ugtop_page(300, tail));
    AcquisitionRig rig(server.port());

    rig.acquisition->start_acquisition();
    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    QCOMPARE(rig.ctx.state.current_ip, address);
    QCOMPARE(rig.view.caption, address + QStringLiteral(" - アドリオ"));
}

void TestAcquisition::cut_that_is_not_an_address_fails_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("tail");

    QTest::newRow("UGTOP markup") << kUgtop << QStringLiteral("<b>x</b>");
    QTest::newRow("UGTOP address and more") << kUgtop << QStringLiteral("203.0.113.5x</b>");
    // The cut stops after 15 of the 19 digits, so what is judged is 123456789012345, which has no
    // dots.
    QTest::newRow("UGTOP 15 digits") << kUgtop << QStringLiteral("1234567890123456789<");
    QTest::newRow("UGTOP three numbers") << kUgtop << QStringLiteral("10.1.2");
    QTest::newRow("shindan markup") << kShindan << QStringLiteral("<b>x</b>｡");
    QTest::newRow("shindan address and more") << kShindan << QStringLiteral("203.0.113.5x｡");
    QTest::newRow("shindan IPv6") << kShindan << QStringLiteral("2001:db8::5｡");
    QTest::newRow("shindan above 255") << kShindan << QStringLiteral("999.1.1.1｡");
    QTest::newRow("shindan leading zero") << kShindan << QStringLiteral("203.0.113.05｡");
}

void TestAcquisition::cut_that_is_not_an_address_fails() {
    QFETCH(QString, service);
    QFETCH(QString, tail);

    CheckerServer server;
    QVERIFY(server.listen());
    // Positions 200 and 450 lie inside the two scan windows, so a failure here comes from the cut
    // and not from a missed marker.
    server.set_reply(service == kUgtop ? ugtop_page(200, tail) : shindan_page(450, tail));
    AcquisitionRig rig(server.port(), service);
    rig.ctx.state.last_ip = QStringLiteral("192.0.2.99");
    rig.ctx.settings.tray_mode = 1;

    rig.acquisition->start_acquisition();
    QTRY_VERIFY(rig.view.log.contains(kFailedCycleMsg));
    // The scan failure's path: the cycle fails after the disconnect, the old address stays.
    QVERIFY(rig.view.log.endsWith(rig.host_line(QStringLiteral("127.0.0.1"), kDisconnectMsg) +
                                  rig.line(kFailedCycleMsg)));
    QVERIFY(rig.outcomes.handled_ips.isEmpty());
    QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.ctx.state.last_ip, QStringLiteral("192.0.2.99"));
    QCOMPARE(rig.view.caption, QStringLiteral("取得エラー - アドリオ"));
    // This test picks no copy template, so the failure address is shown without a scheme in front.
    QCOMPARE(rig.view.ip_cap, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.view.tray_refreshes.last().tray_ip_caption, QStringLiteral("[ 取得エラー ]"));
    QCOMPARE(rig.view.service, service == kUgtop ? kShindan : kUgtop);
}

// A failed cycle goes to shindan only from the exact text UGTOP. From anything else, including an
// unknown or empty text, it goes to UGTOP.
void TestAcquisition::failed_cycle_switches_service_data() {
    QTest::addColumn<QString>("service_text");
    QTest::addColumn<QString>("switched_to");

    QTest::newRow("UGTOP") << kUgtop << kShindan;
    QTest::newRow("shindan") << kShindan << kUgtop;
    QTest::newRow("other text") << QStringLiteral("ugtop") << kUgtop;
    QTest::newRow("empty text") << QString() << kUgtop;
}

void TestAcquisition::failed_cycle_switches_service() {
    QFETCH(QString, service_text);
    QFETCH(QString, switched_to);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(QStringLiteral("<html>ここにはアドレスがありません</html>"));
    ServiceEndpoints endpoints = AcquisitionRig::local_endpoints(0);
    // A second loopback address gives each service its own host, so the host in the profile tells
    // which service is in force.
    endpoints.shindan_host = QStringLiteral("127.0.0.2");
    // The profile is loaded from "UGTOP" first; an unknown text leaves it in force.
    AcquisitionRig rig(server.port(), kUgtop, endpoints);
    // The shindan profile is loaded through its own text first, so the row runs with that profile
    // in force; the call below then selects it once more.
    if (service_text == kShindan) {
        rig.view.service = kShindan;
        rig.acquisition->select_service();
    }
    rig.view.service = service_text;
    rig.acquisition->select_service();
    // The shindan host has no server, so the shindan rows fail by connection; the others by scan.
    rig.ctx.settings.tray_mode = 1;
    rig.ctx.state.last_ip = QStringLiteral("192.0.2.99");
    rig.view.copy_template = QStringLiteral("ＦＴＰサーバー");
    // Day and month are both 12 or less but differ, so the expected text (11-12-2002 / 09:05:07)
    // shows that the month comes first. The single-digit hour, minute and second show the zero
    // padding.
    rig.clock.set(QDateTime(QDate(2002, 11, 12), QTime(9, 5, 7)));

    rig.acquisition->start_acquisition();
    QTRY_VERIFY(rig.view.log.contains(kFailedCycleMsg));

    QCOMPARE(rig.view.service, switched_to);
    // Changing the text in the box is not enough: the new profile must be loaded too, so that the
    // next cycle contacts the other host.
    QCOMPARE(rig.acquisition->profile().service_host,
             switched_to == kUgtop ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
    QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.ctx.state.last_ip,
             service_text == kShindan ? QStringLiteral("127.0.0.1") : QStringLiteral("192.0.2.99"));
    QCOMPARE(rig.ctx.state.last_time, QStringLiteral("(11-12-2002 / 09:05:07)"));
    QCOMPARE(rig.view.caption, QStringLiteral("取得エラー - アドリオ"));
    QCOMPARE(rig.view.ip_cap, QStringLiteral("ftp://127.0.0.1"));
    QVERIFY(rig.view.ip_cap_enabled);
    QCOMPARE(rig.view.ip_cap_point_size, 14.0);
    QVERIFY(rig.view.lan_button_enabled);
    QCOMPARE(rig.view.tray_refreshes.last(),
             (RecordingView::TrayRefresh{QStringLiteral("アドリオ - 取得エラー"), QStringLiteral("[ 取得エラー ]")}));
    // Written out by hand because the rig's line() has the time 13:15:12 built in, and this test
    // has moved the clock.
    QVERIFY(rig.view.log.endsWith(QStringLiteral("09:05:07 ") + kFailedCycleMsg + QStringLiteral("\r\n")));
    QVERIFY(rig.outcomes.handled_ips.isEmpty());
    QVERIFY(!rig.acquisition->timer1_enabled());
}

// Runs three failing cycles on one rig to show that each starts with a fresh retry count and that
// the service alternates. A cycle makes one first attempt and four retries; the fifth failure ends
// it.
void TestAcquisition::unreachable_service_gives_up_after_five_attempts() {
    ServiceEndpoints endpoints = AcquisitionRig::local_endpoints(0);
    endpoints.shindan_host = QStringLiteral("127.0.0.2");
    AcquisitionRig rig(AcquisitionRig::closed_port(), kUgtop, endpoints);
    rig.ctx.state.last_ip = QStringLiteral("192.0.2.99");
    // An error mail needs both on_mail and auto_reload; with both set, each failed cycle adds one
    // mail.
    rig.ctx.settings.on_mail = 1;
    rig.ctx.settings.auto_reload = 1;

    // Builds the log of one failed cycle. The retry number is written on the connect line: the
    // first failure is followed by a connect line ending in [リトライ1], and the fifth failure by the
    // failed cycle line.
    const auto expected_log = [&rig](const QString& host) {
        QString log = rig.host_line(host, kConnectMsg);
        for (int retry = 1; retry <= 4; ++retry)
            log += rig.host_line(host, kFailedConnectMsg) +
                   rig.host_line(host, kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
        return log + rig.host_line(host, kFailedConnectMsg) + rig.line(kFailedCycleMsg);
    };

    // The first cycle uses UGTOP's host; after its failure the second uses shindan's, and the
    // third is back at the first.
    const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")};
    const QStringList services_after{kShindan, kUgtop, kShindan};
    for (int cycle = 0; cycle < hosts.size(); ++cycle) {
        rig.acquisition->start_acquisition();
        // This wait works in the later cycles because a start empties the log; a line left from
        // the previous cycle would satisfy it at once.
        QTRY_VERIFY(rig.view.log.contains(kFailedCycleMsg));
        QCOMPARE(rig.view.log, expected_log(hosts[cycle]));
        QCOMPARE(rig.view.service, services_after[cycle]);
        QCOMPARE(rig.view.caption, QStringLiteral("取得エラー - アドリオ"));
        QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.ctx.state.last_ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.outcomes.mails_with_ip.size(), cycle + 1);
        const AcquisitionState& st = rig.acquisition->state();
        QCOMPARE(st.retry_count, 0);
        QCOMPARE(st.acquiring + st.request_pending + st.request_sent + st.response_received, 0);
        QVERIFY(!rig.acquisition->timer1_enabled());
        QVERIFY(!rig.acquisition->timer2().isActive());
    }
    QCOMPARE(rig.outcomes.mails_with_ip, QStringList(3, QStringLiteral("127.0.0.1")));
    QVERIFY(rig.outcomes.handled_ips.isEmpty());
}

// The port is reserved but not listened on at first, so the first two attempts fail. The server
// takes the port over while the second failure is being logged, and the third attempt, labelled
// retry 2, gets through.
void TestAcquisition::third_attempt_succeeds() {
    ReservedPort reserved;
    CheckerServer server;
    server.set_reply(ugtop_page(151, QStringLiteral("192.0.2.77<")));
    AcquisitionRig rig(reserved.port());
    // The server comes up when the second failure is logged, before the retry connects.
    int failures = 0;
    // The view calls this as a line is logged, inside the engine's failure handling. The text is
    // tested first, so the count rises for failure lines alone.
    rig.view.on_log_line = [&](const QString& line) {
        if (line.contains(kFailedConnectMsg) && ++failures == 2)
            QVERIFY(server.listen_on_descriptor(reserved.listen_and_release()));
    };

    rig.acquisition->start_acquisition();
    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    const QString host = QStringLiteral("127.0.0.1");
    QCOMPARE(rig.view.log,
             rig.host_line(host, kConnectMsg) + rig.host_line(host, kFailedConnectMsg) +
                 rig.host_line(host, kConnectMsg + QStringLiteral("[リトライ1]")) +
                 rig.host_line(host, kFailedConnectMsg) +
                 rig.host_line(host, kConnectMsg + QStringLiteral("[リトライ2]")) + rig.host_line(host, kRequestMsg) +
                 rig.host_line(host, kReceivedMsg) + rig.host_line(host, kDisconnectMsg) + rig.line(kSuccessMsg));
    QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("192.0.2.77"));
    QCOMPARE(rig.acquisition->state().retry_count, 0);
    // The two failed attempts came before the server listened, so it has seen a single connection.
    QCOMPARE(server.connection_count(), 1);
}

// The retry count belongs to the engine and not to one cycle: it returns to 0 on success or final
// failure, but not on a new start. Two failures before the restart leave room for three more, so
// the second cycle logs retries 3 and 4 and then gives up.
void TestAcquisition::new_cycle_keeps_the_retry_count() {
    AcquisitionRig rig(AcquisitionRig::closed_port());
    rig.acquisition->start_acquisition();
    // Two sends straight away, before any connection could be up: two failed attempts.
    rig.acquisition->timer1_tick();
    rig.acquisition->timer1_tick();
    QCOMPARE(rig.acquisition->state().retry_count, 2);

    rig.acquisition->start_acquisition();
    QCOMPARE(rig.acquisition->state().retry_count, 2);
    QTRY_VERIFY(rig.view.log.contains(kFailedCycleMsg));
    const QString host = QStringLiteral("127.0.0.1");
    // The first connect line of the new cycle has no retry number even though the count stands at
    // 2.
    QCOMPARE(rig.view.log, rig.host_line(host, kConnectMsg) + rig.host_line(host, kFailedConnectMsg) +
                               rig.host_line(host, kConnectMsg + QStringLiteral("[リトライ3]")) +
                               rig.host_line(host, kFailedConnectMsg) +
                               rig.host_line(host, kConnectMsg + QStringLiteral("[リトライ4]")) +
                               rig.host_line(host, kFailedConnectMsg) + rig.line(kFailedCycleMsg));
    QCOMPARE(rig.acquisition->state().retry_count, 0);
}

// The mail goes out only if both settings are on; either one alone gives none.
void TestAcquisition::error_mail_gating_data() {
    QTest::addColumn<double>("on_mail");
    QTest::addColumn<int>("auto_reload");
    QTest::addColumn<int>("mails");

    QTest::newRow("both off") << 0.0 << 0 << 0;
    QTest::newRow("mail only") << 1.0 << 0 << 0;
    QTest::newRow("auto reload only") << 0.0 << 1 << 0;
    QTest::newRow("both on") << 1.0 << 1 << 1;
}

void TestAcquisition::error_mail_gating() {
    QFETCH(double, on_mail);
    QFETCH(int, auto_reload);
    QFETCH(int, mails);

    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(QStringLiteral("no marker here"));
    AcquisitionRig rig(server.port());
    rig.ctx.settings.on_mail = on_mail;
    rig.ctx.settings.auto_reload = static_cast<std::uint8_t>(auto_reload);

    rig.acquisition->start_acquisition();
    QTRY_VERIFY(rig.view.log.contains(kFailedCycleMsg));
    // Compared without a wait, so the mail has to be requested in the same pass of the event loop
    // as the failure line.
    QCOMPARE(rig.outcomes.mails_with_ip.size(), mails);
    // The mail sees the failure marker, so it knows to send an error report.
    if (mails == 1) QCOMPARE(rig.outcomes.mails_with_ip.first(), QStringLiteral("127.0.0.1"));
}

// The server takes the request but does not answer, which holds the cycle between sending and
// receiving. A second start must then drop the old connection, empty the log and begin again with
// clean flags.
void TestAcquisition::restart_while_reply_awaited() {
    CheckerServer server;
    QVERIFY(server.listen());
    server.set_mode(CheckerServer::Mode::Silent);
    AcquisitionRig rig(server.port());

    rig.acquisition->start_acquisition();
    QTRY_COMPARE(rig.acquisition->state().request_sent, std::uint8_t(1));
    QTRY_COMPARE(server.connection_count(), 1);
    QCOMPARE(rig.view.ip_cap, QStringLiteral("IPアドレスを取得しています..."));

    rig.clock.advance_seconds(42);
    rig.ctx.reload_elapsed = 1000;
    rig.acquisition->start_acquisition();
    // 42 seconds after 13:15:12 is 13:15:54. The log holds this line alone, so the lines of the
    // abandoned cycle are gone.
    QCOMPARE(rig.view.log, QStringLiteral("13:15:54 127.0.0.1") + kConnectMsg + QStringLiteral("\r\n"));
    const AcquisitionState& st = rig.acquisition->state();
    QCOMPARE(st.data_arrived, std::uint8_t(0));
    QCOMPARE(st.request_sent, std::uint8_t(0));
    // The new request is waiting for its Timer1 tick; nothing has been sent on the new connection
    // yet.
    QCOMPARE(st.request_pending, std::uint8_t(1));
    QCOMPARE(st.acquiring, std::uint8_t(1));
    QCOMPARE(rig.ctx.reload_elapsed, 0);

    // The old connection is closed, and the new cycle asks again on a new one.
    QTRY_COMPARE(server.connections_closed(), 1);
    QTRY_COMPARE(server.requests().size(), 2);
    QTRY_COMPARE(server.requests().last(), QByteArray("GET http://127.0.0.1\r\n\r\n"));
    // No reply will end this cycle, so it is stopped here before the rig is destroyed.
    rig.acquisition->stop_and_close();
}

void TestAcquisition::first_acquisition_at_start_up() {
    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(ugtop_page(170, QStringLiteral("192.0.2.8<")));
    AcquisitionRig rig(server.port());
    rig.ctx.settings.tray_mode = 1;
    rig.ctx.reload_elapsed = 7;
    // Below the lower limit of 100, so an interval that stays at 50 shows that this start does not
    // clamp.
    rig.view.interval = QStringLiteral("50");
    rig.view.response = QStringLiteral("earlier reply");

    rig.acquisition->start_first_acquisition();
    // Differences from the button's cycle start: no count reset, no clamp, no tray refresh,
    // the response pane and Command6 left alone.
    QCOMPARE(rig.ctx.reload_elapsed, 7);
    QCOMPARE(rig.view.interval, QStringLiteral("50"));
    QCOMPARE(rig.acquisition->timer1_interval(), 50);
    QVERIFY(rig.view.tray_refreshes.isEmpty());
    QCOMPARE(rig.view.response, QStringLiteral("earlier reply"));
    QCOMPARE(rig.view.caption, QStringLiteral("IPアドレス取得中 - アドリオ"));
    QCOMPARE(rig.view.ip_cap, QStringLiteral("IPアドレスを取得しています..."));
    QCOMPARE(rig.view.log, rig.host_line(QStringLiteral("127.0.0.1"), kConnectMsg));

    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    QCOMPARE(rig.ctx.state.current_ip, QStringLiteral("192.0.2.8"));
    // The one refresh is that of the success; a cycle begun with start_acquisition() has two.
    QCOMPARE(rig.view.tray_refreshes.size(), 1);
}

// The interval is kept between 100 and 1000 ms. A text without a number gives the lower limit. The
// box is rewritten only when the value is out of range, so 250ms keeps its letters while the timer
// gets 250.
void TestAcquisition::interval_clamp_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clamped");
    QTest::addColumn<int>("interval");

    QTest::newRow("not a number") << QStringLiteral("abc") << QStringLiteral("100") << 100;
    QTest::newRow("too short") << QStringLiteral("50") << QStringLiteral("100") << 100;
    QTest::newRow("too long") << QStringLiteral("5000") << QStringLiteral("1000") << 1000;
    QTest::newRow("in range") << QStringLiteral("500") << QStringLiteral("500") << 500;
    QTest::newRow("leading number") << QStringLiteral("250ms") << QStringLiteral("250ms") << 250;
}

void TestAcquisition::interval_clamp() {
    QFETCH(QString, text);
    QFETCH(QString, clamped);
    QFETCH(int, interval);

    AcquisitionRig rig(AcquisitionRig::closed_port());
    rig.view.interval = text;
    rig.acquisition->start_acquisition();
    QCOMPARE(rig.view.interval, clamped);
    QCOMPARE(rig.acquisition->timer1_interval(), interval);
    QVERIFY(rig.acquisition->timer1().isActive());
    // Stops Timer1, so that finding it active further down is due to Timer2's tick.
    rig.acquisition->stop_and_close();

    // Timer2's re-arming applies the same clamp.
    rig.view.interval = text;
    rig.acquisition->timer2_tick();
    QCOMPARE(rig.view.interval, clamped);
    QCOMPARE(rig.acquisition->timer1_interval(), interval);
    QVERIFY(rig.acquisition->timer1().isActive());
    QVERIFY(!rig.acquisition->timer2().isActive());
    rig.acquisition->stop_and_close();
}

// Timer1's enabled state is kept apart from whether its QTimer runs: it can be enabled and still
// not tick, as long as its interval is 0. Timer2 supplies the interval once, 100 ms after
// creation, and then stops itself.
void TestAcquisition::timers_at_creation() {
    AcquisitionRig rig(AcquisitionRig::closed_port());
    // Timer1 is enabled with interval 0: no ticks until Timer2 gives it the interval.
    QVERIFY(rig.acquisition->timer1_enabled());
    QVERIFY(!rig.acquisition->timer1().isActive());
    QVERIFY(rig.acquisition->timer2().isActive());
    QCOMPARE(rig.acquisition->timer2().interval(), 100);

    QTRY_VERIFY(rig.acquisition->timer1().isActive());
    QCOMPARE(rig.acquisition->timer1_interval(), 100);
    QVERIFY(!rig.acquisition->timer2().isActive());
    // A tick with nothing pending does nothing.
    rig.acquisition->timer1_tick();
    // An empty log shows that the tick neither connected nor counted a failure.
    QVERIFY(rig.view.log.isEmpty());

    // Start-up's defaults path stops Timer2 before its tick: Timer1 is never armed by it.
    AcquisitionRig defaults(AcquisitionRig::closed_port());
    defaults.acquisition->set_timer2_enabled(false);
    QVERIFY(!defaults.acquisition->timer2().isActive());
    QVERIFY(!defaults.acquisition->timer1().isActive());
    QCOMPARE(defaults.acquisition->timer1_interval(), 0);
}

// The arrival has to restart Timer1. With a tick every 1000 ms the request goes out at a tick and
// the reply comes about 500 ms later. Without a restart some 500 ms would remain at that moment;
// with one, nearly the full 1000. The limit of 800 separates the two and leaves room for delays.
void TestAcquisition::the_parse_tick_comes_a_full_interval_after_the_reply() {
    CheckerServer server;
    QVERIFY(server.listen());
    server.set_reply(ugtop_page(151, QStringLiteral("192.0.2.78<")));
    server.set_split(0, 500);  // the reply comes half an interval after the request
    AcquisitionRig rig(server.port());
    rig.view.interval = QStringLiteral("1000");
    // Stays at -1 if the arrival is never seen, which fails the final check as well.
    int remaining_at_arrival = -1;
    // Runs after the cycle's own handler of the same arrival.
    connect(&rig.acquisition->client(), &TcpClient::data_arrival, this,
            [&] { remaining_at_arrival = rig.acquisition->timer1().remainingTime(); });

    rig.acquisition->start_acquisition();
    QTRY_COMPARE(rig.outcomes.handled_ips.size(), 1);
    QVERIFY2(remaining_at_arrival > 800, qPrintable(QString::number(remaining_at_arrival)));
}

// Supplies main() with an application object, which the timers and sockets need for their event
// loop. The moc include below is required because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TestAcquisition)
#include "test_acquisition.moc"
