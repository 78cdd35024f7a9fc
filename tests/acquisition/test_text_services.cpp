#include <QTemporaryDir>
#include <QTest>

#include "acquisition/http_exchange.h"
#include "acquisition_rig.h"
#include "support/test_certificates.h"
#include "support/text_service_server.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPreviousIp = QStringLiteral("192.0.2.99");

enum class Tls { Valid, Expired, Foreign, None };

// Endpoints that send every HTTPS service to one stand-in, trusting the test authority.
ServiceEndpoints endpoints_for(const TextServiceServer& server, const QSslCertificate& authority) {
    ServiceEndpoints e = AcquisitionRig::local_endpoints(0);
    e.ipify_url = server.url(QStringLiteral("/"));
    e.icanhazip_url = server.url(QStringLiteral("/"));
    e.aws_checkip_url = server.url(QStringLiteral("/"));
    e.cloudflare_trace_url = server.url(QStringLiteral("/cdn-cgi/trace"));
    e.ca_certificates = {authority};
    return e;
}

}  // namespace

class TestTextServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void each_service_end_to_end_data();
    void each_service_end_to_end();
    void reply_that_is_not_an_address_data();
    void reply_that_is_not_an_address();
    void no_answer_gives_up_after_five_attempts_data();
    void no_answer_gives_up_after_five_attempts();
    void new_cycle_abandons_the_request_under_way();

private:
    // A stand-in with the chosen certificate, listening, and a rig pointed at it.
    void serve(TextServiceServer& server, Tls tls);
    std::unique_ptr<AcquisitionRig> rig_for(const TextServiceServer& server, const QString& service,
                                            int time_limit_ms = 10000);

    QTemporaryDir dir_;
    TestCertificates certificates_;
};

void TestTextServices::initTestCase() {
    QVERIFY2(certificates_.make(dir_.path()), qPrintable(certificates_.error));
}

void TestTextServices::serve(TextServiceServer& server, Tls tls) {
    if (tls == Tls::Valid) server.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
    if (tls == Tls::Expired) server.set_certificate(certificates_.expired.certificate, certificates_.expired.key);
    if (tls == Tls::Foreign) server.set_certificate(certificates_.foreign.certificate, certificates_.foreign.key);
    QVERIFY(server.listen_on_loopback());
}

std::unique_ptr<AcquisitionRig> TestTextServices::rig_for(const TextServiceServer& server, const QString& service,
                                                          int time_limit_ms) {
    ServiceEndpoints endpoints = endpoints_for(server, certificates_.authority);
    endpoints.attempt_time_limit_ms = time_limit_ms;
    auto rig = std::make_unique<AcquisitionRig>(0, service, endpoints);
    rig->ctx.state.last_ip = kPreviousIp;
    rig->ctx.settings.on_mail = 1;
    rig->ctx.settings.auto_reload = 1;
    // Timer2's one tick after creation arms Timer1. A cycle started before it and answered
    // quicker would find Timer1 armed again after it ended; the cycles here start after it, as
    // the window's button does.
    if (!QTest::qWaitFor([&] { return !rig->acquisition->timer2().isActive(); }, kWaitMs))
        qFatal("Timer2 never ticked");
    return rig;
}

void TestTextServices::each_service_end_to_end_data() {
    QTest::addColumn<QString>("service");  // "URL": the stand-in's own URL typed into the combo
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    const QByteArray bare = "203.0.113.5\n";
    QTest::newRow("ipify") << QStringLiteral("ipify") << true << QByteArray("/") << QByteArray("203.0.113.5");
    QTest::newRow("icanhazip") << QStringLiteral("icanhazip") << true << QByteArray("/") << bare;
    QTest::newRow("AWS checkip") << QStringLiteral("AWS checkip") << true << QByteArray("/") << bare;
    QTest::newRow("Cloudflare trace") << QStringLiteral("Cloudflare trace") << true << QByteArray("/cdn-cgi/trace")
                                      << QByteArray("fl=12f34\nh=1.1.1.1\nip=203.0.113.5\nts=1.5\nvisit_scheme=https\n");
    QTest::newRow("typed https URL") << QStringLiteral("URL") << true << QByteArray("/my/ip?plain") << bare;
    QTest::newRow("typed http URL") << QStringLiteral("URL") << false << QByteArray("/ip") << QByteArray("203.0.113.5\r\n");
}

void TestTextServices::each_service_end_to_end() {
    QFETCH(QString, service);
    QFETCH(bool, tls);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    TextServiceServer server;
    serve(server, tls ? Tls::Valid : Tls::None);
    server.set_reply(body);
    const bool typed = service == QStringLiteral("URL");
    auto rig = rig_for(server, typed ? QStringLiteral("UGTOP") : service);
    // A URL is typed, not chosen: no click loads it, the cycle start does.
    if (typed) rig->view.service = server.url(QString::fromLatin1(path)).toString();

    rig->acquisition->start_acquisition();
    QTRY_COMPARE(rig->outcomes.handled_ips.size(), 1);
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("203.0.113.5"));
    QCOMPARE(rig->view.caption, QStringLiteral("203.0.113.5 - アドリオ"));
    QCOMPARE(rig->view.log, rig->host_line(kHost, kConnectMsg) + rig->host_line(kHost, kRequestMsg) +
                                rig->host_line(kHost, kReceivedMsg) + rig->host_line(kHost, kDisconnectMsg) +
                                rig->line(kSuccessMsg));

    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QVERIFY2(request.startsWith("GET " + path + " HTTP/1.1\r\n"), request.constData());
    QVERIFY2(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n"),
             request.constData());
    QVERIFY2(request.contains("\r\nUser-Agent: " + HttpExchange::user_agent() + "\r\n"), request.constData());
    QVERIFY(HttpExchange::user_agent().startsWith("adrio/2."));

    // The pane shows the reply as it came: status, header lines, body.
    QVERIFY2(rig->view.response.startsWith(QStringLiteral("HTTP 200 OK\r\n")), qPrintable(rig->view.response));
    QVERIFY(rig->view.response.contains(QStringLiteral("Content-Type: text/plain\r\n")));
    QVERIFY(rig->view.response.endsWith(QStringLiteral("\r\n\r\n") + QString::fromLatin1(body) + QStringLiteral("\r\n")));
    QCOMPARE(rig->acquisition->state().response_text, rig->view.response);
    const AcquisitionState& st = rig->acquisition->state();
    QCOMPARE(st.acquiring + st.request_pending + st.request_sent + st.response_received, 0);
    QVERIFY(!rig->acquisition->timer1_enabled());
}

void TestTextServices::reply_that_is_not_an_address_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("switched_to");

    const QString ipify = QStringLiteral("ipify");
    const QString icanhazip = QStringLiteral("icanhazip");
    const QString trace = QStringLiteral("Cloudflare trace");
    const QString opendns = QStringLiteral("OpenDNS (DNS)");
    QTest::newRow("HTML page") << ipify << 200
                               << QByteArray("<html><body><h1>Your IP</h1><p>203.0.113.5</p></body></html>")
                               << icanhazip;
    QTest::newRow("address and script") << ipify << 200 << QByteArray("203.0.113.5<script>alert(1)</script>")
                                        << icanhazip;
    QTest::newRow("IPv6 address") << icanhazip << 200 << QByteArray("2001:db8::5\n") << QStringLiteral("AWS checkip");
    QTest::newRow("number above 255") << ipify << 200 << QByteArray("999.1.1.1") << icanhazip;
    QTest::newRow("empty body") << ipify << 200 << QByteArray() << icanhazip;
    QTest::newRow("error status with an address") << ipify << 503 << QByteArray("203.0.113.5") << icanhazip;
    QTest::newRow("trace without ip line") << trace << 200 << QByteArray("fl=1\nh=1.1.1.1\nts=2\n") << opendns;
    QTest::newRow("trace with bad ip") << trace << 200 << QByteArray("ip=203.0.113.5x\n") << opendns;
    QTest::newRow("body beyond 64 KiB") << ipify << 200 << QByteArray(200 * 1024, '7') << icanhazip;
}

void TestTextServices::reply_that_is_not_an_address() {
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, switched_to);

    TextServiceServer server;
    serve(server, Tls::Valid);
    server.set_reply(body, status);
    auto rig = rig_for(server, service);

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    // The scan failure's path: one attempt, the disconnect, the failure; the old address stays.
    QCOMPARE(rig->view.log, rig->host_line(kHost, kConnectMsg) + rig->host_line(kHost, kRequestMsg) +
                                rig->host_line(kHost, kReceivedMsg) + rig->host_line(kHost, kDisconnectMsg) +
                                rig->line(kFailedCycleMsg));
    QCOMPARE(server.connection_count(), 1);
    QVERIFY(rig->outcomes.handled_ips.isEmpty());
    QCOMPARE(rig->outcomes.mails_with_ip, QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->ctx.state.last_ip, kPreviousIp);
    QCOMPARE(rig->view.caption, QStringLiteral("取得エラー - アドリオ"));
    QCOMPARE(rig->view.ip_cap, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, switched_to);
    QCOMPARE(rig->acquisition->profile().kind,
             switched_to == QStringLiteral("OpenDNS (DNS)") ? ServiceKind::Dns : ServiceKind::Text);
    // The reply itself is only ever shown in the response pane, and only its first 64 KiB.
    QVERIFY(rig->view.response.startsWith(QStringLiteral("HTTP %1 ").arg(status)));
    QVERIFY(rig->view.response.toUtf8().size() <= ServiceExchange::kReplyLimitBytes + 2);
    if (body.size() < 1024) QVERIFY(rig->view.response.endsWith(QString::fromUtf8(body) + QStringLiteral("\r\n")));
}

void TestTextServices::no_answer_gives_up_after_five_attempts_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("switched_to");

    QTest::newRow("refused") << "refused" << QStringLiteral("AWS checkip") << QStringLiteral("Cloudflare trace");
    QTest::newRow("never answers") << "silent" << QStringLiteral("ipify") << QStringLiteral("icanhazip");
    QTest::newRow("expired certificate") << "expired" << QStringLiteral("URL") << QStringLiteral("ipify");
    QTest::newRow("foreign certificate") << "foreign" << QStringLiteral("icanhazip") << QStringLiteral("AWS checkip");
}

void TestTextServices::no_answer_gives_up_after_five_attempts() {
    QFETCH(QString, case_name);
    QFETCH(QString, service);
    QFETCH(QString, switched_to);

    TextServiceServer server;
    serve(server, case_name == QStringLiteral("expired")   ? Tls::Expired
                  : case_name == QStringLiteral("foreign") ? Tls::Foreign
                                                           : Tls::Valid);
    server.set_mode(TextServiceServer::Mode::Silent);
    const bool typed = service == QStringLiteral("URL");
    auto rig = rig_for(server, typed ? QStringLiteral("UGTOP") : service, 400);
    if (typed) rig->view.service = server.url().toString();
    if (case_name == QStringLiteral("refused")) server.close();

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    QString expected = rig->host_line(kHost, kConnectMsg);
    // A silent service takes the request before its time runs out.
    const QString sent = case_name == QStringLiteral("silent") ? rig->host_line(kHost, kRequestMsg) : QString();
    for (int retry = 1; retry <= 4; ++retry)
        expected += sent + rig->host_line(kHost, kFailedConnectMsg) +
                    rig->host_line(kHost, kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
    expected += sent + rig->host_line(kHost, kFailedConnectMsg) + rig->line(kFailedCycleMsg);
    QCOMPARE(rig->view.log, expected);
    if (case_name != QStringLiteral("refused")) QCOMPARE(server.connection_count(), 5);
    if (case_name == QStringLiteral("silent")) QCOMPARE(server.requests().size(), 5);

    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->ctx.state.last_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, switched_to);
    QCOMPARE(rig->view.response, QString());
    QVERIFY(rig->outcomes.handled_ips.isEmpty());
    QCOMPARE(rig->outcomes.mails_with_ip.size(), 1);
    QCOMPARE(rig->acquisition->state().retry_count, 0);
}

void TestTextServices::new_cycle_abandons_the_request_under_way() {
    TextServiceServer server;
    serve(server, Tls::Valid);
    server.set_mode(TextServiceServer::Mode::Silent);
    auto rig = rig_for(server, QStringLiteral("ipify"), 500);

    rig->acquisition->start_acquisition();
    QTRY_COMPARE(rig->acquisition->state().request_sent, std::uint8_t(1));
    rig->clock.advance_seconds(42);
    rig->acquisition->start_acquisition();
    const AcquisitionState& st = rig->acquisition->state();
    QCOMPARE(st.request_sent, std::uint8_t(0));
    QCOMPARE(st.request_pending, std::uint8_t(1));

    // The new cycle runs its five attempts, seconds beyond the abandoned request's time
    // limit; nothing of the abandoned one shows in its log.
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    const auto line = [](const QString& message) { return QStringLiteral("13:15:54 ") + message + QStringLiteral("\r\n"); };
    QString expected = line(kHost + kConnectMsg);
    for (int retry = 1; retry <= 4; ++retry)
        expected += line(kHost + kRequestMsg) + line(kHost + kFailedConnectMsg) +
                    line(kHost + kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
    expected += line(kHost + kRequestMsg) + line(kHost + kFailedConnectMsg) + line(kFailedCycleMsg);
    QCOMPARE(rig->view.log, expected);
    QCOMPARE(server.requests().size(), 6);
}

QTEST_MAIN(TestTextServices)
#include "test_text_services.moc"
