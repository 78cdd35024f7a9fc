#include <QTemporaryDir>
#include <QTest>

#include "acquisition/http_exchange.h"
#include "acquisition_rig.h"
#include "support/nginx_server.h"
#include "support/test_certificates.h"
#include "support/text_service_server.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPreviousIp = QStringLiteral("192.0.2.99");

// Valid, Expired, Foreign and Named each select a certificate; None leaves the server without one,
// for plain HTTP.
enum class Tls { Valid, Expired, Foreign, Named, None };

// Endpoints that send every HTTPS service to one stand-in, trusting the test authority.
ServiceEndpoints endpoints_for(const TextServiceServer& server, const QSslCertificate& authority) {
    ServiceEndpoints e = AcquisitionRig::local_endpoints(0);
    e.ipify_url = server.url(QStringLiteral("/"));
    e.icanhazip_url = server.url(QStringLiteral("/"));
    e.aws_checkip_url = server.url(QStringLiteral("/"));
    // Only this service has a path of its own, which lets the end-to-end test see that the
    // configured URL is requested as given.
    e.cloudflare_trace_url = server.url(QStringLiteral("/cdn-cgi/trace"));
    e.ca_certificates_pem = authority.toPem();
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
    void service_that_speaks_only_http2();
    void real_server_data();
    void real_server();

private:
    // A stand-in with the chosen certificate, listening, and a rig pointed at it.
    void serve(TextServiceServer& server, Tls tls);
    std::unique_ptr<AcquisitionRig> rig_for(const TextServiceServer& server, const QString& service,
                                            int time_limit_ms = 10000);

    // Lives as long as the test object, because the directory is deleted with it and the nginx
    // test still reads certificate files.
    QTemporaryDir dir_;
    TestCertificates certificates_;
};

// Qt Test runs this once before the other tests and skips them all if it fails, so they can rely
// on the certificates being there.
void TestTextServices::initTestCase() {
    QVERIFY2(certificates_.make(dir_.path()), qPrintable(certificates_.error));
}

void TestTextServices::serve(TextServiceServer& server, Tls tls) {
    if (tls == Tls::Valid) server.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
    if (tls == Tls::Expired) server.set_certificate(certificates_.expired.certificate, certificates_.expired.key);
    if (tls == Tls::Foreign) server.set_certificate(certificates_.foreign.certificate, certificates_.foreign.key);
    if (tls == Tls::Named) server.set_certificate(certificates_.named.certificate, certificates_.named.key);
    QVERIFY(server.listen_on_loopback());
}

// Builds a rig that is ready for start_acquisition. The server must already be listening, and
// time_limit_ms applies to each attempt, not to the whole cycle.
std::unique_ptr<AcquisitionRig> TestTextServices::rig_for(const TextServiceServer& server, const QString& service,
                                                          int time_limit_ms) {
    ServiceEndpoints endpoints = endpoints_for(server, certificates_.authority);
    endpoints.attempt_time_limit_ms = time_limit_ms;
    auto rig = std::make_unique<AcquisitionRig>(0, service, endpoints);
    rig->ctx.state.last_ip = kPreviousIp;
    // With this on, a failed cycle leaves one entry in mails_with_ip, which the failure tests
    // count.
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
    // The query is part of the expected path, so a typed URL must be requested with its "?plain"
    // intact.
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
    // For a typed URL the rig starts on UGTOP, so the URL cannot have been loaded when the rig was
    // created.
    auto rig = rig_for(server, typed ? QStringLiteral("UGTOP") : service);
    // A URL is typed, not chosen: no click loads it, the cycle start does.
    if (typed) rig->view.service = server.url(QString::fromLatin1(path)).toString();

    rig->acquisition->start_acquisition();
    QTRY_COMPARE(rig->outcomes.handled_ips.size(), 1);
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("203.0.113.5"));
    QCOMPARE(rig->view.caption, QStringLiteral("203.0.113.5 - アドリオ"));
    // The whole log is compared, so an extra or reordered line fails too. The success line comes
    // after the disconnect and, unlike the four before it, names no host.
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
    // The pane adds one CR LF after the body. A body that already ends in CR LF, as in the typed
    // http row, therefore shows two.
    QVERIFY(rig->view.response.endsWith(QStringLiteral("\r\n\r\n") + QString::fromLatin1(body) + QStringLiteral("\r\n")));
    QCOMPARE(rig->acquisition->state().response_text, rig->view.response);
    const AcquisitionState& st = rig->acquisition->state();
    // The sum checks four flags at once: a finished cycle must leave none of them set, or the next
    // one would start from a stale state.
    QCOMPARE(st.acquiring + st.request_pending + st.request_sent + st.response_received, 0);
    QVERIFY(!rig->acquisition->timer1_enabled());
}

void TestTextServices::reply_that_is_not_an_address_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("switched_to");
    QTest::addColumn<QString>("cause");  // the log's line before the failure; none for a reply without an address

    const QString ipify = QStringLiteral("ipify");
    const QString icanhazip = QStringLiteral("icanhazip");
    const QString trace = QStringLiteral("Cloudflare trace");
    const QString opendns = QStringLiteral("OpenDNS (DNS)");
    // A body counts only if it is an address as a whole, apart from white space around it. An
    // address inside markup, as here, or followed by more text, as in the next row, is refused.
    QTest::newRow("HTML page") << ipify << 200
                               << QByteArray("<html><body><h1>Your IP</h1><p>203.0.113.5</p></body></html>")
                               << icanhazip << QString();
    QTest::newRow("address and script") << ipify << 200 << QByteArray("203.0.113.5<script>alert(1)</script>")
                                        << icanhazip << QString();
    // The address is well formed, but only IPv4 is accepted, so the cycle fails and moves on to
    // the next service.
    QTest::newRow("IPv6 address") << icanhazip << 200 << QByteArray("2001:db8::5\n") << QStringLiteral("AWS checkip") << QString();
    QTest::newRow("number above 255") << ipify << 200 << QByteArray("999.1.1.1") << icanhazip << QString();
    QTest::newRow("empty body") << ipify << 200 << QByteArray() << icanhazip << QString();
    // The body alone would pass; the status decides first, and this is the one row whose log gives
    // a cause.
    QTest::newRow("error status with an address") << ipify << 503 << QByteArray("203.0.113.5") << icanhazip
                                                  << QStringLiteral("HTTP 503");
    QTest::newRow("trace without ip line") << trace << 200 << QByteArray("fl=1\nh=1.1.1.1\nts=2\n") << opendns << QString();
    // The ip value must match to the end of its line: the trailing x spoils it, and no part of it
    // is used.
    QTest::newRow("trace with bad ip") << trace << 200 << QByteArray("ip=203.0.113.5x\n") << opendns << QString();
    // The body is 200 KiB, about three times the limit, so the pane checks below see a reply that
    // was cut.
    QTest::newRow("body beyond 64 KiB") << ipify << 200 << QByteArray(200 * 1024, '7') << icanhazip << QString();
}

void TestTextServices::reply_that_is_not_an_address() {
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, switched_to);
    QFETCH(QString, cause);

    TextServiceServer server;
    serve(server, Tls::Valid);
    server.set_reply(body, status);
    auto rig = rig_for(server, service);

    rig->acquisition->start_acquisition();
    // The failure message is the last line of the cycle, so once it appears the log is complete
    // and can be compared exactly.
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    // The scan failure's path: one attempt, the disconnect, the failure; the old address stays.
    QCOMPARE(rig->view.log, rig->host_line(kHost, kConnectMsg) + rig->host_line(kHost, kRequestMsg) +
                                rig->host_line(kHost, kReceivedMsg) + rig->host_line(kHost, kDisconnectMsg) +
                                (cause.isEmpty() ? QString() : rig->line(cause)) + rig->line(kFailedCycleMsg));
    // A reply that arrives but holds no usable address is final for the cycle. Only attempts that
    // get no complete answer are repeated.
    QCOMPARE(server.connection_count(), 1);
    QVERIFY(rig->outcomes.handled_ips.isEmpty());
    QCOMPARE(rig->outcomes.mails_with_ip, QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    // Unlike the cycles that get no answer, this path leaves last_ip untouched.
    QCOMPARE(rig->ctx.state.last_ip, kPreviousIp);
    QCOMPARE(rig->view.caption, QStringLiteral("取得エラー - アドリオ"));
    QCOMPARE(rig->view.ip_cap, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, switched_to);
    // Only the trace rows switch to OpenDNS, which is asked over DNS; the other rows move on to
    // another text service. The profile must already match the new name in the view.
    QCOMPARE(rig->acquisition->profile().kind,
             switched_to == QStringLiteral("OpenDNS (DNS)") ? ServiceKind::Dns : ServiceKind::Text);
    // The reply itself is only ever shown in the response pane, and only its first 64 KiB.
    QVERIFY(rig->view.response.startsWith(QStringLiteral("HTTP %1 ").arg(status)));
    // The limit covers status line, headers and body together; the 2 is the CR LF the pane adds at
    // the end.
    QVERIFY(rig->view.response.toUtf8().size() <= ServiceExchange::kReplyLimitBytes + 2);
    // Leaves out the 200 KiB row, whose end was cut off and cannot be found in the pane.
    if (body.size() < 1024) QVERIFY(rig->view.response.endsWith(QString::fromUtf8(body) + QStringLiteral("\r\n")));
}

void TestTextServices::no_answer_gives_up_after_five_attempts_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("switched_to");
    QTest::addColumn<QString>("cause");

    const QString no_answer = QStringLiteral("応答がありません");
    const QString certificate = QStringLiteral("証明書を確認できません: ");
    // The case name selects the server's behaviour in the test below, so a new row must use a name
    // known there; any other name gets a valid certificate and a silent server.
    QTest::newRow("refused") << "refused" << QStringLiteral("AWS checkip") << QStringLiteral("Cloudflare trace")
                             << QStringLiteral("接続を拒否されました");
    QTest::newRow("never answers") << "silent" << QStringLiteral("ipify") << QStringLiteral("icanhazip") << no_answer;
    QTest::newRow("expired certificate") << "expired" << QStringLiteral("URL") << QStringLiteral("ipify")
                                         << certificate + QStringLiteral("期限切れ");
    QTest::newRow("foreign certificate") << "foreign" << QStringLiteral("icanhazip") << QStringLiteral("AWS checkip")
                                         << certificate + QStringLiteral("信頼されていない発行者");
    QTest::newRow("certificate for another name") << "misnamed" << QStringLiteral("ipify") << QStringLiteral("icanhazip")
                                                  << certificate + QStringLiteral("名前が一致しない");
    // A server that stops at each step: the attempt still ends within its time.
    QTest::newRow("no TLS handshake") << "no handshake" << QStringLiteral("ipify") << QStringLiteral("icanhazip")
                                      << no_answer;
    QTest::newRow("head without body") << "headers only" << QStringLiteral("ipify") << QStringLiteral("icanhazip")
                                       << no_answer;
    QTest::newRow("body trickling") << "trickle" << QStringLiteral("ipify") << QStringLiteral("icanhazip")
                                    << no_answer;
}

void TestTextServices::no_answer_gives_up_after_five_attempts() {
    QFETCH(QString, case_name);
    QFETCH(QString, service);
    QFETCH(QString, switched_to);
    QFETCH(QString, cause);

    const QMap<QString, Tls> certificates{{QStringLiteral("expired"), Tls::Expired},
                                          {QStringLiteral("foreign"), Tls::Foreign},
                                          {QStringLiteral("misnamed"), Tls::Named}};
    const QMap<QString, TextServiceServer::Mode> modes{{QStringLiteral("no handshake"), TextServiceServer::Mode::NoHandshake},
                                                       {QStringLiteral("headers only"), TextServiceServer::Mode::HeadersOnly},
                                                       {QStringLiteral("trickle"), TextServiceServer::Mode::Trickle}};
    TextServiceServer server;
    // Only the certificate cases are in the map; the others get the valid one, so that TLS is not
    // what fails them.
    serve(server, certificates.value(case_name, Tls::Valid));
    server.set_mode(modes.value(case_name, TextServiceServer::Mode::Silent));
    const bool typed = service == QStringLiteral("URL");
    // At 400 ms an attempt, five that time out need about 2 seconds, which fits in the 5 seconds
    // QTRY_VERIFY waits by default.
    auto rig = rig_for(server, typed ? QStringLiteral("UGTOP") : service, 400);
    if (typed) rig->view.service = server.url().toString();
    // Closed only after the rig has taken its URLs from the listening server, so they name a port
    // where nobody listens any more.
    if (case_name == QStringLiteral("refused")) server.close();

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    QString expected = rig->host_line(kHost, kConnectMsg);
    // A service that takes the request before its time runs out shows it in the log.
    const bool takes_request = QStringList{"silent", "headers only", "trickle"}.contains(case_name);
    // A refused connection, a missing handshake and a rejected certificate all end the attempt
    // before the request is sent, so those cases log no request line.
    const QString sent = takes_request ? rig->host_line(kHost, kRequestMsg) : QString();
    const QString failure = sent + rig->host_line(kHost, kFailedConnectMsg) + rig->line(cause);
    // Five attempts make four retries. Each pass adds the failure of one attempt and the connect
    // line of the next, marked リトライ1 to リトライ4; the fifth failure is added after the loop, followed
    // by the end of the cycle.
    for (int retry = 1; retry <= 4; ++retry)
        expected += failure + rig->host_line(kHost, kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
    expected += failure + rig->line(kFailedCycleMsg);
    QCOMPARE(rig->view.log, expected);
    // Five connections for five attempts: a retry opens a new connection and does not reuse the
    // old one. The refused case is left out because its server accepts nothing.
    if (case_name != QStringLiteral("refused")) QCOMPARE(server.connection_count(), 5);
    if (takes_request) QCOMPARE(server.requests().size(), 5);

    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    // Here last_ip is overwritten as well; kPreviousIp survives only when a reply came without a
    // usable address.
    QCOMPARE(rig->ctx.state.last_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, switched_to);
    // Holds for "headers only" and "trickle" too: the part of a reply that did arrive is not shown
    // when the attempt runs out of time.
    QCOMPARE(rig->view.response, QString());
    QVERIFY(rig->outcomes.handled_ips.isEmpty());
    QCOMPARE(rig->outcomes.mails_with_ip.size(), 1);
    QCOMPARE(rig->acquisition->state().retry_count, 0);
}

// Starts a second cycle while the first still waits for its answer. The old request must neither
// log, nor count as an attempt, nor end the new cycle when its time would have run out.
void TestTextServices::new_cycle_abandons_the_request_under_way() {
    TextServiceServer server;
    serve(server, Tls::Valid);
    server.set_mode(TextServiceServer::Mode::Silent);
    auto rig = rig_for(server, QStringLiteral("ipify"), 500);

    rig->acquisition->start_acquisition();
    // The request has to be under way before the restart; otherwise there would be nothing to
    // abandon and the server would not count six requests.
    QTRY_COMPARE(rig->acquisition->state().request_sent, std::uint8_t(1));
    // Moves the rig's clock so that the lines of the two cycles carry different times: the first
    // runs at 13:15:12, the second at 13:15:54. A late line of the old cycle could not pass for
    // one of the new.
    rig->clock.advance_seconds(42);
    rig->acquisition->start_acquisition();
    const AcquisitionState& st = rig->acquisition->state();
    // Checked before the event loop runs again: start_acquisition itself resets the flags of the
    // old request and marks the new one as pending.
    QCOMPARE(st.request_sent, std::uint8_t(0));
    QCOMPARE(st.request_pending, std::uint8_t(1));

    // The new cycle runs its five attempts, seconds beyond the abandoned request's time
    // limit; nothing of the abandoned one shows in its log.
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg));
    // The time is written out, not taken from the rig, so the check fails if the clock was not
    // moved.
    const auto line = [](const QString& message) { return QStringLiteral("13:15:54 ") + message + QStringLiteral("\r\n"); };
    QString expected = line(kHost + kConnectMsg);
    const QString failure = line(kHost + kRequestMsg) + line(kHost + kFailedConnectMsg) + line(QStringLiteral("応答がありません"));
    for (int retry = 1; retry <= 4; ++retry)
        expected += failure + line(kHost + kConnectMsg + QStringLiteral("[リトライ%1]").arg(retry));
    expected += failure + line(kFailedCycleMsg);
    QCOMPARE(rig->view.log, expected);
    // One request from the abandoned cycle and five from the new one.
    QCOMPARE(server.requests().size(), 6);
}

void TestTextServices::service_that_speaks_only_http2() {
    TextServiceServer server;
    // Set before serve, so the server already insists on HTTP/2 when it begins to listen.
    server.set_http2_only(true);
    serve(server, Tls::Valid);
    // Tabs and the line end around the address must be trimmed before it is judged.
    server.set_reply("\t203.0.113.5\t\r\n");
    auto rig = rig_for(server, QStringLiteral("ipify"));

    rig->acquisition->start_acquisition();
    // Waits for success or either kind of failure, so a broken run stops at once and the next
    // check shows what was handled.
    QTRY_VERIFY(!rig->outcomes.handled_ips.isEmpty() || rig->view.log.contains(kFailedConnectMsg) ||
                rig->view.log.contains(kFailedCycleMsg));
    QCOMPARE(rig->outcomes.handled_ips, QStringList{QStringLiteral("203.0.113.5")});
    QCOMPARE(server.requests(), QList<QByteArray>{"GET over HTTP/2, stream 1"});
    // HTTP/2 carries no reason phrase, so the status line ends in a blank after 200, and its
    // header names are in lower case.
    QVERIFY2(rig->view.response.startsWith(QStringLiteral("HTTP 200 \r\ncontent-type: text/plain\r\n")),
             qPrintable(rig->view.response));
}

void TestTextServices::real_server_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");  // empty: the cycle fails
    QTest::addColumn<QString>("cause");

    QTest::newRow("HTTP/2 over IPv4") << "/" << "127.0.0.1" << NginxServer::kIpv4Answer << "";
    // An empty address sends the row down the failure branch of the test, where the cause must
    // appear in the log.
    QTest::newRow("error status") << "/unavailable" << "127.0.0.1" << "" << "HTTP 503";
    // localhost is 127.0.0.1, but the certificate names the address alone.
    QTest::newRow("name not in the certificate") << "/" << "localhost" << "" << "証明書を確認できません: 名前が一致しない";
}

void TestTextServices::real_server() {
    QFETCH(QString, path);
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QString, cause);
    // nginx is optional on the machine that runs the tests, so its absence skips the rows and does
    // not fail them.
    if (!NginxServer::installed()) QSKIP("nginx is not installed");
    NginxServer nginx;
    QString why;
    QVERIFY2(nginx.start(certificates_.valid_file, certificates_.key_file, &why), qPrintable(why));
    ServiceEndpoints endpoints = AcquisitionRig::local_endpoints(0);
    endpoints.ca_certificates_pem = certificates_.authority.toPem();
    // The URL is given as the service itself, so only the authority has to be set in the
    // endpoints. The rig is built without rig_for and does not wait for Timer2, so this test makes
    // no claim about Timer1.
    AcquisitionRig rig(0, nginx.url(path, host).toString(), endpoints);

    rig.acquisition->start_acquisition();
    QTRY_VERIFY(!rig.outcomes.handled_ips.isEmpty() || rig.view.log.contains(kFailedCycleMsg));
    if (!address.isEmpty()) {
        QCOMPARE(rig.outcomes.handled_ips, QStringList{address});
        // Comparing the whole list shows both that HTTP/2 was agreed on with a real server and
        // that one request was enough.
        QCOMPARE(nginx.requests(), QStringList{QStringLiteral("HTTP/2.0 127.0.0.1")});
        QVERIFY2(rig.view.response.startsWith(QStringLiteral("HTTP 200 \r\nserver: nginx")), qPrintable(rig.view.response));
        return;
    }
    QVERIFY(rig.outcomes.handled_ips.isEmpty());
    QVERIFY2(rig.view.log.contains(rig.line(cause)), qPrintable(rig.view.log));
}

QTEST_MAIN(TestTextServices)
#include "test_text_services.moc"
