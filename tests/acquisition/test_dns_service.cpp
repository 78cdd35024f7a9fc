/*
 * Runs whole acquisition cycles through the OpenDNS service against a local DNS server and checks
 * the log, the view and the state they leave. Each test starts a DnsServer, hands its port to
 * rig_for, calls start_acquisition and lets a QTRY macro process events until the cycle has ended;
 * the plain comparisons after it rely on that wait. Together the cases separate an answer without
 * an address, which ends the cycle after one question, from no usable answer, which is tried five
 * times.
 */
#include <QTest>

#include "acquisition_rig.h"
#include "support/dns_server.h"

namespace {

// Log lines carry this name even though the rig sends its packets to 127.0.0.1.
const QString kResolver = QStringLiteral("resolver1.opendns.com");
const QString kDnsSentMsg = QStringLiteral("に対してDNSの問い合わせを送信しました...");
const QString kPreviousIp = QStringLiteral("192.0.2.99");

// A rig whose "OpenDNS (DNS)" asks the stand-in on its port.
std::unique_ptr<AcquisitionRig> rig_for(quint16 port, int time_limit_ms = 10000) {
    ServiceEndpoints endpoints = AcquisitionRig::local_endpoints(0);
    endpoints.opendns_resolver = IpAddress::from_ipv4(0x7F000001);  // 127.0.0.1
    endpoints.dns_port = port;
    endpoints.attempt_time_limit_ms = time_limit_ms;
    auto rig = std::make_unique<AcquisitionRig>(0, QStringLiteral("OpenDNS (DNS)"), endpoints);
    rig->ctx.state.last_ip = kPreviousIp;
    return rig;
}

}  // namespace

class TestDnsService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answer_end_to_end();
    // Qt Test calls the slot ending in _data first to fill a table, then runs the slot without the
    // suffix once for each row.
    void answer_without_an_address_data();
    void answer_without_an_address();
    void no_answer_gives_up_after_five_attempts_data();
    void no_answer_gives_up_after_five_attempts();
    void question_sent_back_is_no_answer();
};

void TestDnsService::answer_end_to_end() {
    DnsServer server;
    QVERIFY(server.listen());
    server.set_address(QHostAddress(QStringLiteral("198.51.100.23")));
    auto rig = rig_for(server.port());
    rig->ctx.settings.tray_mode = 1;

    rig->acquisition->start_acquisition();
    QTRY_COMPARE(rig->outcomes.handled_ips, QStringList{QStringLiteral("198.51.100.23")});
    // The single entry also shows that the question was sent once, with no repeat.
    QCOMPARE(server.questions(), QStringList{QStringLiteral("myip.opendns.com 1")});
    // A question over UDP has no connection to end: no disconnect line.
    QCOMPARE(rig->view.log, rig->host_line(kResolver, kConnectMsg) + rig->host_line(kResolver, kDnsSentMsg) +
                                rig->host_line(kResolver, kReceivedMsg) + rig->line(kSuccessMsg));
    QCOMPARE(rig->view.response, QStringLiteral("myip.opendns.com A 198.51.100.23\r\n"));
    QCOMPARE(rig->view.caption, QStringLiteral("198.51.100.23 - アドリオ"));
    QCOMPARE(rig->view.tray_refreshes.last().tray_ip_caption, QStringLiteral("[ 198.51.100.23 ]"));
    QCOMPARE(rig->acquisition->state().retry_count, 0);
}

void TestDnsService::answer_without_an_address_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("no record") << int(DnsServer::Mode::NoRecord);
    QTest::newRow("no such name") << int(DnsServer::Mode::NoSuchName);
}

void TestDnsService::answer_without_an_address() {
    // QFETCH finds the column by this variable's name and type, so both must match addColumn; the
    // int is cast back to the enum below.
    QFETCH(int, mode);
    DnsServer server;
    QVERIFY(server.listen());
    server.set_mode(static_cast<DnsServer::Mode>(mode));
    auto rig = rig_for(server.port());

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    QCOMPARE(rig->view.log, rig->host_line(kResolver, kConnectMsg) + rig->host_line(kResolver, kDnsSentMsg) +
                                rig->host_line(kResolver, kReceivedMsg) + rig->line(kFailedCycleMsg));
    // An empty answer is still an answer, so asking again is not expected: one question, where the
    // silent server gets five.
    QCOMPARE(server.questions().size(), 1);
    QVERIFY2(rig->view.response.startsWith(QStringLiteral("myip.opendns.com: ")), qPrintable(rig->view.response));
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    // Only current_ip takes the failure value here. After five unanswered attempts last_ip is
    // overwritten as well.
    QCOMPARE(rig->ctx.state.last_ip, kPreviousIp);
    QVERIFY(rig->outcomes.handled_ips.isEmpty());
    // The last of the newer services wraps round to the first.
    QCOMPARE(rig->view.service, QStringLiteral("ipify"));
    // The profile has to move along with the name shown, or the view would say ipify while the
    // next cycle still used DNS.
    QCOMPARE(rig->acquisition->profile().kind, ServiceKind::Text);
}

void TestDnsService::no_answer_gives_up_after_five_attempts_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("cause");
    QTest::newRow("never answers") << true << QStringLiteral("応答がありません");
    QTest::newRow("nobody listens") << false << QStringLiteral("接続を拒否されました");
}

void TestDnsService::no_answer_gives_up_after_five_attempts() {
    QFETCH(bool, listening);
    QFETCH(QString, cause);
    DnsServer server;
    QVERIFY(server.listen());
    server.set_mode(DnsServer::Mode::Silent);
    // The server runs in both rows, but in the second the rig gets a port without a listener. The
    // short limit matters for the silent row: five attempts of 400 ms take about 2 s, inside the 5
    // s a QTRY macro waits by default, while one attempt at rig_for's default of 10 s would
    // outlast it.
    auto rig = rig_for(listening ? server.port() : DnsServer::closed_port(), 400);

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    QString expected = rig->host_line(kResolver, kConnectMsg);
    const QString sent = rig->host_line(kResolver, kDnsSentMsg);
    const QString failure = sent + rig->host_line(kResolver, kFailedConnectMsg) + rig->line(cause);
    // The first connect line has no retry mark. Four rounds then add a failure and a connect line
    // marked 1 to 4, and the fifth failure is followed by the failed cycle line: five connects and
    // five failures in all.
    for (int retry = 1; retry <= 4; ++retry)
        expected += failure + rig->host_line(kResolver, kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
    expected += failure + rig->line(kFailedCycleMsg);
    QCOMPARE(rig->view.log, expected);
    // In the refused row the questions go to another port, so this server has nothing to count.
    if (listening) QCOMPARE(server.questions().size(), 5);
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->ctx.state.last_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, QStringLiteral("ipify"));
    // The count is back at zero after giving up, so the next cycle does not start with its
    // attempts used up.
    QCOMPARE(rig->acquisition->state().retry_count, 0);
}

void TestDnsService::question_sent_back_is_no_answer() {
    // The resolver's packet carries the question's id, the question and an A record, but its
    // QR bit says it is a question itself.
    DnsServer server;
    QVERIFY(server.listen());
    server.set_mode(DnsServer::Mode::Question);
    auto rig = rig_for(server.port());

    rig->acquisition->start_acquisition();
    // Either outcome ends the wait, so an address wrongly taken from the packet shows up at once
    // in the next comparison instead of as a timeout.
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg) || !rig->outcomes.handled_ips.isEmpty());
    QCOMPARE(rig->outcomes.handled_ips, QStringList());
    // A packet that is not a response counts as a failed attempt and is retried, although it
    // arrived and holds an A record.
    QCOMPARE(server.questions().size(), 5);
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.response, QString());
    // Counting the two lines as one string ties each cause to the failure line directly before it.
    QCOMPARE(rig->view.log.count(rig->host_line(kResolver, kFailedConnectMsg) +
                                 rig->line(QStringLiteral("DNSの応答ではありません"))),
             5);
}

QTEST_MAIN(TestDnsService)
#include "test_dns_service.moc"
