// The whole program with automatic re-acquisition and the page upload on: a checker page on
// 127.0.0.1 reports a new address, and the page arrives on a real FTP server.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/adrio_app.h"
#include "core/clock.h"
#include "core/cp932.h"
#include "core/settings_file.h"
#include "servers/ftp_recorder.h"
#include "support/checker_server.h"
#include "support/test_platform.h"
#include "ui/main_window.h"

namespace {

const QString kUser = QStringLiteral("adrio");
const QString kPassword = QStringLiteral("pw-e2e!秘密");

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestUploadEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changed_address_is_published_data();
    void changed_address_is_published();
};

void TestUploadEndToEnd::changed_address_is_published_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain folder") << QStringLiteral("adrio");
    QTest::newRow("folder a shell would misread") << QStringLiteral("a b'c\"d$(touch x)e`touch x`f");
}

void TestUploadEndToEnd::changed_address_is_published() {
    QFETCH(QString, folder);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(folder));
    const QString program = QDir(root.path()).filePath(folder);
    QVERIFY(QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), QDir(program).filePath(QStringLiteral("adrio-ftp"))));

    FtpRecorder ftp;
    QVERIFY(ftp.start(QDir(root.path()).filePath(QStringLiteral("server")), kUser, kPassword));
    CheckerServer checker;
    QVERIFY(checker.listen());
    checker.set_reply(CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  192.0.2.7</b>\n</html>")));

    Settings s = Settings::defaults();
    s.service_name = QStringLiteral("UGTOP");
    s.poll_interval = QStringLiteral("100");
    s.auto_reload = 1;
    s.on_web = 1;
    s.ftp_ip = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    s.ftp_id = kUser;
    s.ftp_pw = kPassword;
    s.ftp_dir = QStringLiteral("./public");
    SharedState saved;
    saved.current_ip = QStringLiteral("198.51.100.17");  // read back as the previous address
    QCOMPARE(settings_file::save_settings(program, s, saved), QString());

    ManualClock clock;
    TestPlatform platform;
    ServiceEndpoints endpoints;
    endpoints.ugtop_host = QStringLiteral("127.0.0.1");
    endpoints.shindan_host = QStringLiteral("127.0.0.1");
    endpoints.port = checker.port();
    AdrioApp app(program, platform, clock, endpoints);
    QSignalSpy finished(&app, &AdrioApp::finished);
    QVERIFY(app.start());

    QTRY_VERIFY(ftp.has_stored(QStringLiteral("ip.html")));
    const QByteArray wire = ftp.wire_bytes(QStringLiteral("ip.html"));
    QCOMPARE(wire, read_all(QDir(program).filePath(QStringLiteral("ip.html"))));
    const QString page = cp932::decode(wire);
    QVERIFY(page.contains(QStringLiteral("<a href=\"http://192.0.2.7\">192.0.2.7</a>\r\n")));
    QVERIFY(page.contains(QStringLiteral("(以前のIPアドレス \uFF1A 198.51.100.17 )<BR><BR><BR><BR>\r\n")));
    QVERIFY(page.endsWith(QStringLiteral("</FONT></HTML>\r\n\r\n")));
    QCOMPARE(app.context().state.last_ip, QStringLiteral("192.0.2.7"));

    app.window().close();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(QDir(program).filePath(QStringLiteral("work.scp"))));
    QDirIterator stray(root.path(), {QStringLiteral("x")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!stray.hasNext());
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

QTEST_MAIN(TestUploadEndToEnd)
#include "test_upload_end_to_end.moc"
