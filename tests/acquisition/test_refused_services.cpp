#include <QTest>

#include "acquisition_rig.h"
#include "support/checker_server.h"
#include "support/program_copy.h"
#include "support/text_service_server.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPreviousIp = QStringLiteral("192.0.2.99");

// The program's own failure marker, answered by a service as if it were this PC's address.
const QByteArray kMarker = "127.0.0.1";

// The service is a name such as UGTOP or a typed URL; page_port is given only for a checker page.
// Mail is switched on so that the notice of a failure can be checked.
std::unique_ptr<AcquisitionRig> rig_for(const QString& service, quint16 page_port = 0) {
    ServiceEndpoints endpoints = AcquisitionRig::local_endpoints(page_port);
    endpoints.attempt_time_limit_ms = 2000;
    auto rig = std::make_unique<AcquisitionRig>(page_port, service, endpoints);
    rig->ctx.state.last_ip = kPreviousIp;
    rig->ctx.settings.on_mail = 1;
    rig->ctx.settings.auto_reload = 1;
    return rig;
}

// A failed cycle that changed nothing but what a failure changes.
void verify_failed_cycle(const AcquisitionRig& rig) {
    // A failing check returns from this helper only. The failure is recorded, but the calling test
    // runs on with its next line.
    QVERIFY2(!rig.view.log.contains(kSuccessMsg), qPrintable(rig.view.log));
    QVERIFY(rig.outcomes.handled_ips.isEmpty());
    // Exactly one mail goes out, and it carries the marker in the place of an address.
    QCOMPARE(rig.outcomes.mails_with_ip, QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(rig.view.caption, QStringLiteral("取得エラー - アドリオ"));
}

}  // namespace

class TestRefusedServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_failure_marker_as_an_answer_is_a_scan_failure_data();
    void the_failure_marker_as_an_answer_is_a_scan_failure();
    void once_exits_1_on_the_failure_marker();
    void a_typed_url_that_cannot_go_out_as_it_stands_is_never_asked_data();
    void a_typed_url_that_cannot_go_out_as_it_stands_is_never_asked();
};

void TestRefusedServices::the_failure_marker_as_an_answer_is_a_scan_failure_data() {
    QTest::addColumn<bool>("page");
    QTest::newRow("a checker page") << true;
    QTest::newRow("a typed text service URL") << false;
}

void TestRefusedServices::the_failure_marker_as_an_answer_is_a_scan_failure() {
    QFETCH(bool, page);
    CheckerServer checker;
    TextServiceServer text_service;
    checker.set_reply(CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  127.0.0.1<br>")));
    text_service.set_reply(kMarker + "\r\n");
    QVERIFY(checker.listen());
    QVERIFY(text_service.listen_on_loopback());
    // Both servers listen in both rows, but the rig is given just one; the same flag later picks
    // whose connections are counted.
    auto rig = page ? rig_for(QStringLiteral("UGTOP"), checker.port()) : rig_for(text_service.url().toString());

    rig->acquisition->start_acquisition();
    // Waits for either ending, so that a marker wrongly taken as a success fails at the next check
    // with the log printed, not after a timeout.
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg) || rig->view.log.contains(kSuccessMsg));
    // One attempt that was answered: the disconnect, then the failure, the old address kept.
    QVERIFY2(rig->view.log.endsWith(rig->host_line(kHost, kDisconnectMsg) + rig->line(kFailedCycleMsg)),
             qPrintable(rig->view.log));
    QCOMPARE(page ? checker.connection_count() : text_service.connection_count(), 1);
    verify_failed_cycle(*rig);
    QCOMPARE(rig->ctx.state.last_ip, kPreviousIp);
}

void TestRefusedServices::once_exits_1_on_the_failure_marker() {
    TextServiceServer server;
    server.set_reply(kMarker + "\n");
    QVERIFY(server.listen_on_loopback());
    ProgramCopy program;

    QVERIFY(program.run({QStringLiteral("--once"), server.url(QStringLiteral("/ip")).toString()}));
    const QString errors = program.errors();
    QCOMPARE(program.process.exitCode(), 1);
    // The output stays empty, so a script that reads it cannot take the marker for an address; the
    // message goes to the errors instead.
    QCOMPARE(program.output(), QString());
    QCOMPARE(server.requests().size(), 1);
    QVERIFY2(!errors.contains(kSuccessMsg), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("IPアドレスを取得出来ませんでした。")), qPrintable(errors));
}

void TestRefusedServices::a_typed_url_that_cannot_go_out_as_it_stands_is_never_asked_data() {
    QTest::addColumn<QString>("tail");  // typed after the stand-in's own http://127.0.0.1:PORT
    QTest::newRow("blank in the path") << "/my ip";
    QTest::newRow("blank at the end") << "/ip ";
    // Sent raw, the CR LF would end the request line and turn the rest into a header of its own.
    QTest::newRow("CR LF and a header") << "/ip\r\nHost: other.test";
    QTest::newRow("LF") << "/ip\nX";
    QTest::newRow("raw control") << QStringLiteral("/ip\x01");
}

void TestRefusedServices::a_typed_url_that_cannot_go_out_as_it_stands_is_never_asked() {
    QFETCH(QString, tail);
    TextServiceServer server;
    server.set_reply("203.0.113.5\n");
    QVERIFY(server.listen_on_loopback());
    // The tail is joined to the finished string and not set through QUrl, which could encode the
    // very characters under test.
    auto rig = rig_for(server.url(QString()).toString() + tail);

    rig->acquisition->start_acquisition();
    QTRY_VERIFY(rig->view.log.contains(kFailedCycleMsg) || rig->view.log.contains(kSuccessMsg));
    // All five attempts are logged as failed connections, whereas the answered marker above ends
    // its cycle after one.
    QCOMPARE(rig->view.log.count(rig->host_line(kHost, kFailedConnectMsg)), 5);
    // The server would have answered with a valid address, so no connection at all shows that the
    // URL was refused before anything was sent.
    QCOMPARE(server.connection_count(), 0);
    verify_failed_cycle(*rig);
    QCOMPARE(rig->ctx.state.current_ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig->view.service, QStringLiteral("ipify"));
}

QTEST_MAIN(TestRefusedServices)
#include "test_refused_services.moc"
