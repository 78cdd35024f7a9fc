// The whole program with automatic re-acquisition and the page upload on: a checker page on
// 127.0.0.1 reports a new address, and the page arrives on a real FTP server.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/cp932.h"
#include "servers/ftp_recorder.h"
#include "support/checker_server.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

// This constant and the password go both to the server and into the settings, so the two sides of
// the login can't drift apart.
const QString kUser = QStringLiteral("adrio");
const QString kPassword = QStringLiteral("pw-e2e!秘密");

// A file that can't be opened reads as empty, the same as an empty one; the searches in the
// decoded page rule out two empty sides passing as equal.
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
    // If a shell expanded either substitution, it would run touch and leave a file named x, which
    // the end of the test looks for.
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
    RunningApp app(program);
    app.checker.set_mode(CheckerServer::Mode::Answer);
    app.checker.set_reply(checker_page_with(QStringLiteral("192.0.2.7")));
    app.settings.auto_reload = 1;
    app.settings.on_web = 1;
    // The port is known only once the recorder has started, so the server has to come up before
    // the settings are filled in.
    app.settings.ftp_ip = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    app.settings.ftp_id = kUser;
    app.settings.ftp_pw = kPassword;
    app.settings.ftp_dir = QStringLiteral("./public");
    app.state.current_ip = QStringLiteral("198.51.100.17");  // read back as the previous address
    QVERIFY(app.start());

    // The upload runs while the event loop turns, so this polls instead of checking once.
    QTRY_VERIFY(ftp.has_stored(QStringLiteral("ip.html")));
    const QByteArray wire = ftp.wire_bytes(QStringLiteral("ip.html"));
    QCOMPARE(wire, read_all(QDir(program).filePath(QStringLiteral("ip.html"))));
    // The page travels as CP932, so it is decoded before the Japanese text is searched for.
    const QString page = cp932::decode(wire);
    QVERIFY(page.contains(QStringLiteral("<a href=\"http://192.0.2.7\">192.0.2.7</a>\r\n")));
    QVERIFY(page.contains(QStringLiteral("(以前のIPアドレス \uFF1A 198.51.100.17 )<BR><BR><BR><BR>\r\n")));
    QVERIFY(page.endsWith(QStringLiteral("</FONT></HTML>\r\n\r\n")));
    QCOMPARE(app.ctx().state.last_ip, QStringLiteral("192.0.2.7"));

    app.window().close();
    // The checks for leftovers wait for the finished signal, so they see the folder after the
    // program has ended.
    QTRY_COMPARE(app.finished->size(), 1);
    QVERIFY(!QFile::exists(QDir(program).filePath(QStringLiteral("work.scp"))));
    QDirIterator stray(root.path(), {QStringLiteral("x")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!stray.hasNext());
    // A relative path looks in the test's own working directory, which the search under the
    // temporary root does not cover.
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

QTEST_MAIN(TestUploadEndToEnd)
#include "test_upload_end_to_end.moc"
