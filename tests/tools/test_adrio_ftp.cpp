// The upload helper run as the program runs it, against a real FTP server on 127.0.0.1
// that records every stored file as it came over the wire.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/cp932.h"
#include "core/file_identity.h"
#include "core/upload_result.h"
#include "servers/ftp_recorder.h"

namespace {

// This login and the password below are the defaults of both start_server() and script_lines(), so
// a test that names neither gets a script the server accepts.
const QString kUser = QStringLiteral("adrio");
// Where the helper moves its log aside (FtpTranscript::kLogLimitBytes).
constexpr qsizetype kLogLimitBytes = 256 * 1024;
// ASCII followed by Japanese: the Japanese part has different bytes in CP932 and in UTF-8, so a
// leak has to be looked for in both encodings.
const QString kPassword = QStringLiteral("pw-9a7Zq!秘密");

// Encodes each line as CP932 and ends it with CRLF, the last one too: {"a", "bye "} becomes
// "a\r\nbye \r\n". The tests of malformed scripts start from this form and damage it.
QByteArray script_text(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += cp932::encode(line) + "\r\n";
    }
    return bytes;
}

// A file that cannot be opened reads as empty, so the result alone does not tell a missing file
// from an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a run of the helper left behind. The exit code stays -1 when the helper crashed or ran out
// of time, which matches none of the codes the tests expect (0, 1 and 2).
struct HelperRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    // The whole ftp.log as it stood after the run, so it also holds what earlier runs appended.
    QByteArray log;

    // Joined so that one search covers both streams and the log.
    QByteArray everything() const { return out + err + log; }
};

// A local program folder with the page and the script, and the server, whose home is
// home/ beside it.
class UploadRig {
    // Declared before `ftp`: members are destroyed in reverse order, so the server goes first and
    // the folder is removed after it.
    QTemporaryDir dir_;  // outlives the server that serves from it

public:
    FtpRecorder ftp;

    // Call this first: start_server() serves from this folder, and write_file() creates files but
    // not the folders they lie in.
    bool prepare() {
        if (!dir_.isValid()) {
            return false;
        }
        QDir root(dir_.path());
        return root.mkpath(QStringLiteral("home/pub/deep")) && root.mkpath(QStringLiteral("program"));
    }

    // A test may set a login of its own here. It must then give the same one to script_lines(),
    // which takes its defaults separately.
    bool start_server(bool offer_tls, const QString& user = kUser, const QString& password = kPassword) {
        return ftp.start(dir_.path(), user, password, offer_tls);
    }

    QString path(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QString script_file() const { return path(QStringLiteral("program/work.scp")); }

    // Replaces whatever the file held. A failed check returns from this function only: the test is
    // marked as failed but runs on.
    void write_file(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // `address` holds %1 for the port: "127.0.0.1:%1" or "127.0.0.1 %1".
    QStringList script_lines(quint16 port, const QString& directory, const QString& password = kPassword,
                             const QString& local = QStringLiteral("ip.html"),
                             const QString& address = QStringLiteral("127.0.0.1:%1"),
                             const QString& user = kUser) const {
        // Seven lines in the order the helper demands; malformed_script_is_refused_data() changes
        // them by index, from 0 for `open` to 6 for `bye `. The blank after `bye` is part of the
        // format. With port 2121, an address of "HOST %1" gives `open HOST 2121`.
        return {QStringLiteral("open ") + address.arg(port), user, password,
                QStringLiteral("Type ascii"), QStringLiteral("cd ") + directory,
                QStringLiteral("put ") + local, QStringLiteral("bye ")};
    }

    // Returns without waiting for the helper to end, so that a test can have two of them at work
    // at once; finish() then collects the result of each.
    void start_helper(QProcess& helper, const QStringList& extra_arguments = {}, bool quoted = true) const {
        helper.setWorkingDirectory(path(QStringLiteral("program")));
        // No shell stands between QProcess and the helper, so these quotes reach it as part of the
        // argument. The tests use both forms.
        const QString script = quoted ? QLatin1Char('"') + script_file() + QLatin1Char('"') : script_file();
        helper.start(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"),
                     QStringList{QStringLiteral("-s:") + script} + extra_arguments);
    }

    // Waits up to three minutes for the exit and reads the log after it. With two helpers at work,
    // the log may by then hold the other's transcript too.
    HelperRun finish(QProcess& helper) const {
        HelperRun result;
        // The result returned here has exit code -1 and empty texts. verify_password_kept_secret()
        // would pass on empty texts, so its callers compare the exit code before they call it.
        if (!helper.waitForFinished(180000) || helper.exitStatus() != QProcess::NormalExit) {
            return result;
        }
        result.exit_code = helper.exitCode();
        result.out = helper.readAllStandardOutput();
        result.err = helper.readAllStandardError();
        result.log = read_all(log_file());
        return result;
    }

    // The process object is local: if finish() gives up on a helper that still runs, QProcess's
    // destructor kills it.
    HelperRun run(const QStringList& extra_arguments = {}, bool quoted = true) const {
        QProcess helper;
        start_helper(helper, extra_arguments, quoted);
        return finish(helper);
    }

    QString log_file() const { return path(QStringLiteral("program/ftp.log")); }
};

// Whether the process waits for a lock that another holds, as the kernel's lock table says
// ("N: -> FLOCK ADVISORY WRITE PID ...").
bool waits_for_lock(qint64 pid) {
    // The kernel writes this table afresh when it is read, so a call sees the locks of that
    // moment, and callers can poll it with QTRY_VERIFY.
    const QList<QByteArray> lines = read_all(QStringLiteral("/proc/locks")).split('\n');
    for (const QByteArray& line : lines) {
        // simplified() folds the padding between the columns, which would otherwise produce empty
        // words and shift the indexes.
        const QList<QByteArray> words = line.simplified().split(' ');
        // A held lock has no arrow, so its word 1 is "FLOCK". A waiting one reads like `7: ->
        // FLOCK ADVISORY WRITE 4321 ...`, which puts the process id at word 5. The size is checked
        // first because the table ends in an empty line, which has a single word.
        if (words.size() > 5 && words[1] == "->" && words[2] == "FLOCK" && words[5] == QByteArray::number(pid))
            return true;
    }
    return false;
}

// Searches for the UTF-8 form, for the CP932 bytes as the script holds them, and for the ASCII
// beginning alone. The last one also finds a copy whose Japanese part was escaped or cut off.
void verify_password_kept_secret(const HelperRun& run) {
    QVERIFY(!run.everything().contains(kPassword.toUtf8()));
    QVERIFY(!run.everything().contains(cp932::encode(kPassword)));
    QVERIFY(!run.everything().contains("pw-9a7Zq"));
}

}  // namespace

// QtTest calls the slots in this order and runs a test once per row of the `_data` slot of the
// same name. Tests that need files or a server build their own UploadRig, so no folder, log or
// port passes from one to the next. The exit codes they expect are 0 for an upload done (or
// already done by another run), 1 for an upload that failed, and 2 for arguments or a script the
// helper refuses.
class TestAdrioFtp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploads_page_data();
    void uploads_page();
    void unverified_certificate_falls_back_to_plain_ftp();
    void japanese_names_go_as_script_bytes();
    void names_with_a_backslash_byte_in_cp932_are_uploaded_data();
    void names_with_a_backslash_byte_in_cp932_are_uploaded();
    void failed_transfer_is_reported_data();
    void failed_transfer_is_reported();
    void malformed_script_is_refused_data();
    void malformed_script_is_refused();
    void script_that_is_no_regular_file_is_refused_unread_data();
    void script_that_is_no_regular_file_is_refused_unread();
    void overlapping_runs_upload_the_newer_page();
    void a_run_waits_while_another_uploads();
    void runs_append_to_a_bounded_log();
    void log_symlink_is_not_followed();
    void server_text_is_logged_escaped();
    void required_tls_sends_nothing_in_plain_text_data();
    void required_tls_sends_nothing_in_plain_text();
    void result_file_names_the_script_and_the_outcome();
    void crash_leaves_no_core_dump();
    void bad_arguments_are_refused_data();
    void bad_arguments_are_refused();
};

// A row gives the address and folder for the script, the page's path below program/, the place
// below home/ where it must arrive, its bytes on disk and on the wire, whether TLS is used, and
// whether the script's path is quoted.
void TestAdrioFtp::uploads_page_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("stored_at");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("on_wire");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("quoted");

    const QString colon = QStringLiteral("127.0.0.1:%1");
    const QString file = QStringLiteral("ip.html");
    // ① is in CP932 but not in plain Shift_JIS, and ｡ takes a single byte. The page ends in an
    // empty line, which must arrive as well.
    const QByteArray page = cp932::encode(QStringLiteral(
        "<html>\r\n<body>新しいIP：192.0.2.1 ～ ①｡</body>\r\n</html>\r\n\r\n"));
    QTest::newRow("relative") << colon << QStringLiteral("./public") << file << QStringLiteral("public/ip.html") << page << page << false << true;
    // This row also passes the script's path without quotes.
    QTest::newRow("absolute") << colon << QStringLiteral("/pub") << file << QStringLiteral("pub/ip.html") << page << page << false << false;
    QTest::newRow("absolute nested") << colon << QStringLiteral("/pub/deep") << file << QStringLiteral("pub/deep/ip.html") << page << page << false << true;
    QTest::newRow("default") << colon << QStringLiteral("./") << file << QStringLiteral("ip.html") << page << page << false << true;
    // The script's line is then `cd ` with nothing after it, and the page stays where the login
    // lands.
    QTest::newRow("empty stays in login folder") << colon << QString() << file << QStringLiteral("ip.html") << page << page << false << true;
    // LF, a lone CR and CRLF each become one CRLF, the empty line survives, and the last line,
    // which has no line end, is given none.
    QTest::newRow("mixed line ends") << colon << QStringLiteral("public") << file << QStringLiteral("public/ip.html")
                                     << QByteArray("a\nb\rc\r\n\r\nd") << QByteArray("a\r\nb\r\nc\r\n\r\nd") << false << true;
    QTest::newRow("explicit TLS") << colon << QStringLiteral("./public") << file << QStringLiteral("public/ip.html") << page << page << true << true;
    QTest::newRow("open HOST PORT") << QStringLiteral("127.0.0.1 %1") << QStringLiteral("./public") << file
                                    << QStringLiteral("public/ip.html") << page << page << false << true;
    // The local folder is dropped: sub/ip.html is stored under its bare name.
    QTest::newRow("file in a subfolder") << colon << QStringLiteral("./public") << QStringLiteral("sub/ip.html")
                                         << QStringLiteral("public/ip.html") << page << page << false << true;
    // The script holds the name in CP932, and so does the server read it.
    QTest::newRow("Japanese page name") << colon << QStringLiteral("./public") << QStringLiteral("日本語.html")
                                        << QStringLiteral("public/日本語.html") << page << page << false << true;
}

void TestAdrioFtp::uploads_page() {
    QFETCH(QString, address);
    QFETCH(QString, directory);
    QFETCH(QString, local);
    QFETCH(QString, stored_at);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, on_wire);
    QFETCH(bool, tls);
    QFETCH(bool, quoted);
    UploadRig rig;
    QVERIFY(rig.prepare());
    // One row has its page in program/sub, and write_file() does not make folders.
    QVERIFY(QDir(rig.path(QStringLiteral("program"))).mkpath(QStringLiteral("sub")));
    QVERIFY(rig.start_server(tls));
    rig.write_file(QStringLiteral("program/") + local, page);
    rig.write_file(QStringLiteral("program/work.scp"),
                   script_text(rig.script_lines(rig.ftp.port(), directory, kPassword, local, address)));

    // The server's certificate is handed over as its own authority. Without it the helper would
    // reconnect in plain FTP, and the two TLS checks below would fail.
    const QStringList extra = tls ? QStringList{QStringLiteral("--ca-file=") + rig.ftp.cert_file()} : QStringList();
    const HelperRun run = rig.run(extra, quoted);
    // The transcript serves as the message, so a failing row shows the whole exchange with the
    // server.
    QVERIFY2(run.exit_code == 0, run.out.constData());

    QVERIFY(QFile::exists(rig.path(QStringLiteral("home/") + stored_at)));
    const QString name = QFileInfo(stored_at).fileName();
    // The recorder is asked for the bare file name; its record then tells the path, the transfer
    // type and which of the two connections were encrypted.
    const QJsonObject record = rig.ftp.transfer(name);
    QCOMPARE(record.value(QStringLiteral("path")).toString(), stored_at);
    // "a" is FTP's ASCII type, in which line ends travel as CRLF.
    QCOMPARE(record.value(QStringLiteral("type")).toString(), QStringLiteral("a"));
    QCOMPARE(record.value(QStringLiteral("control_tls")).toBool(), tls);
    QCOMPARE(record.value(QStringLiteral("data_tls")).toBool(), tls);
    const QByteArray wire = rig.ftp.wire_bytes(name);
    QCOMPARE(wire, on_wire);
    // Putting a CR before each LF without looking at what precedes it would send "\r\r\n" for a
    // page that already has CRLF.
    QVERIFY(!wire.contains("\r\r\n"));

    // The script holds the password and must be gone after the run. The pattern work.scp* below
    // also finds a copy left under a longer name.
    QVERIFY(!QFile::exists(rig.script_file()));
    QCOMPARE(QDir(rig.path(QStringLiteral("program"))).entryList({QStringLiteral("work.scp*")}, QDir::AllEntries | QDir::System),
             QStringList());
    // The command stays visible in the transcript, with its argument masked.
    QVERIFY(run.out.contains("PASS ****"));
    // The transcript is UTF-8 text, the page's name in it too.
    const QByteArray done = QStringLiteral("* アップロードが完了しました: %1\n").arg(local).toUtf8();
    QVERIFY2(run.log.contains(done), run.log.constData());
    // The log was new, so it holds this run alone and must equal the output byte for byte.
    QCOMPARE(run.log, run.out);
    verify_password_kept_secret(run);
}

// No --ca-file is given, unlike in the TLS row of uploads_page(). The certificate therefore fails
// its check, and the helper connects again without TLS instead of giving up.
void TestAdrioFtp::unverified_certificate_falls_back_to_plain_ftp() {
    // A server whose certificate no authority vouches for, as on shared hosting.
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(true));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public"))));

    const HelperRun run = rig.run();
    QVERIFY2(run.exit_code == 0, run.out.constData());
    const QJsonObject record = rig.ftp.transfer(QStringLiteral("ip.html"));
    QCOMPARE(record.value(QStringLiteral("path")).toString(), QStringLiteral("public/ip.html"));
    // The record belongs to the second connection, the plain one over which the page went.
    QCOMPARE(record.value(QStringLiteral("control_tls")).toBool(), false);
    QCOMPARE(rig.ftp.wire_bytes(QStringLiteral("ip.html")), QByteArray("<html></html>\r\n"));
    const QByteArray fallback = QStringLiteral("サーバーの証明書を確認できないため、暗号化せずに接続し直します").toUtf8();
    // One reconnection, so one message: the helper must neither hide the change to plain FTP nor
    // try it repeatedly.
    QCOMPARE(run.log.count(fallback), 1);
    verify_password_kept_secret(run);
}

void TestAdrioFtp::japanese_names_go_as_script_bytes() {
    // A server that reads its commands as Shift_JIS, with a Japanese login and folder.
    const QString user = QStringLiteral("利用者");
    // The login succeeds only if these characters reach the server as the same bytes it expects, ①
    // among them, which plain Shift_JIS lacks.
    const QString password = QStringLiteral("合言葉～①");
    UploadRig rig;
    QVERIFY(rig.prepare());
    // Made beforehand, since a `cd` into a missing folder fails the run, as
    // failed_transfer_is_reported() shows.
    QVERIFY(QDir(rig.path(QStringLiteral("home"))).mkpath(QStringLiteral("公開")));
    QVERIFY(rig.start_server(false, user, password));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"),
                   script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./公開"), password, QStringLiteral("ip.html"),
                                                QStringLiteral("127.0.0.1:%1"), user)));

    const HelperRun run = rig.run();
    QVERIFY2(run.exit_code == 0, run.out.constData());
    // The record holds the path as Unicode text, so a match shows that the folder's CP932 bytes
    // were read as the name they stand for.
    QCOMPARE(rig.ftp.transfer(QStringLiteral("ip.html")).value(QStringLiteral("path")).toString(),
             QStringLiteral("公開/ip.html"));
    // The log reads as UTF-8 text, the password masked.
    QVERIFY(run.log.contains(QStringLiteral("> USER 利用者").toUtf8()));
    // verify_password_kept_secret() knows kPassword alone, so this test looks for its own
    // password, in both encodings.
    QVERIFY(!run.log.contains(password.toUtf8()));
    QVERIFY(!run.log.contains(cp932::encode(password)));
}

void TestAdrioFtp::failed_transfer_is_reported_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("password");
    // "< " leads the server's replies in the transcript. 530 is FTP's code for a login refused,
    // 550 for a file or folder that is not available.
    QTest::addColumn<QByteArray>("reply");

    // Shares its ASCII beginning with kPassword, so the third search in
    // verify_password_kept_secret() catches a leak of this one too.
    QTest::newRow("wrong password") << QStringLiteral("./public") << QStringLiteral("pw-9a7Zq-wrong") << QByteArray("< 530");
    QTest::newRow("missing folder") << QStringLiteral("./nowhere") << kPassword << QByteArray("< 550");
    QTest::newRow("missing absolute folder") << QStringLiteral("/nowhere") << kPassword << QByteArray("< 550");
}

void TestAdrioFtp::failed_transfer_is_reported() {
    QFETCH(QString, directory);
    QFETCH(QString, password);
    QFETCH(QByteArray, reply);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.ftp.port(), directory, password)));

    const HelperRun run = rig.run();
    // 1 says that the script was accepted but the upload failed; a script the helper refuses gives
    // 2.
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.out.contains(reply), run.out.constData());
    QVERIFY(run.out.contains(QStringLiteral("アップロードに失敗しました").toUtf8()));
    QCOMPARE(run.log, run.out);
    QVERIFY(rig.ftp.nothing_stored());
    // A failed run deletes the script as well, so another attempt needs a new one.
    QVERIFY(!QFile::exists(rig.script_file()));
    verify_password_kept_secret(run);
}

void TestAdrioFtp::malformed_script_is_refused_data() {
    QTest::addColumn<QByteArray>("script");  // "PORT" stands for the port of a listening socket

    const QStringList good = {QStringLiteral("open 127.0.0.1:PORT"), kUser, kPassword, QStringLiteral("Type ascii"),
                              QStringLiteral("cd ./"), QStringLiteral("put ip.html"), QStringLiteral("bye ")};
    // Swaps one line, counted from 0, so that a row differs from an accepted script in that line
    // alone.
    const auto with = [&](int index, const QString& line) {
        QStringList lines = good;
        lines[index] = line;
        return script_text(lines);
    };
    QByteArray lf_only = script_text(good);
    lf_only.replace("\r\n", "\n");
    QByteArray no_last_break = script_text(good);
    // Takes off the final CRLF, so the file ends right after the blank of `bye `.
    no_last_break.chop(2);
    QByteArray nul_in_password = script_text(good);
    // The length is given because a QByteArray made from a bare literal would end at the NUL: 8
    // characters, the NUL and an x make 10.
    nul_in_password.replace("pw-9a7Zq", QByteArray("pw-9a7Zq\0x", 10));

    QTest::newRow("LF line ends") << lf_only;
    QTest::newRow("no line break after bye") << no_last_break;
    // Six and eight lines are the nearest wrong counts on either side of seven.
    QTest::newRow("six lines") << script_text(good.mid(0, 6));
    QTest::newRow("eight lines") << script_text(good + QStringList{QStringLiteral("bye ")});
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("bye without blank") << with(6, QStringLiteral("bye"));
    QTest::newRow("binary type") << with(3, QStringLiteral("Type binary"));
    QTest::newRow("get instead of put") << with(5, QStringLiteral("get ip.html"));
    QTest::newRow("parent file") << with(5, QStringLiteral("put .."));
    QTest::newRow("file in parent folder") << with(5, QStringLiteral("put ../ip.html"));
    // One folder down and two up: the path starts inside program/ but ends above it.
    QTest::newRow("parent inside the path") << with(5, QStringLiteral("put sub/../../ip.html"));
    QTest::newRow("absolute file") << with(5, QStringLiteral("put /etc/passwd"));
    QTest::newRow("folder instead of file") << with(5, QStringLiteral("put sub/"));
    // A backslash character is refused, while a backslash byte inside a CP932 character is
    // accepted; see names_with_a_backslash_byte_in_cp932_are_uploaded().
    QTest::newRow("file with backslash") << with(5, QStringLiteral("put sub\\ip.html"));
    QTest::newRow("empty file name") << with(5, QStringLiteral("put "));
    QTest::newRow("no host") << with(0, QStringLiteral("open "));
    // The test puts the real port in first, so the helper sees digits with an x behind them.
    QTest::newRow("bad port") << with(0, QStringLiteral("open 127.0.0.1:PORTx"));
    QTest::newRow("port 0") << with(0, QStringLiteral("open 127.0.0.1:0"));
    QTest::newRow("port 0 after a blank") << with(0, QStringLiteral("open 127.0.0.1 0"));
    // One above 65535, the largest port; cut to 16 bits it would turn into 0.
    QTest::newRow("port beyond range") << with(0, QStringLiteral("open 127.0.0.1 65536"));
    // A number parser that accepts a sign would take this for the listener's valid port.
    QTest::newRow("signed port") << with(0, QStringLiteral("open 127.0.0.1 +PORT"));
    QTest::newRow("two ports") << with(0, QStringLiteral("open 127.0.0.1:PORT PORT"));
    QTest::newRow("three words") << with(0, QStringLiteral("open 127.0.0.1 PORT x"));
    QTest::newRow("host with user") << with(0, QStringLiteral("open me@127.0.0.1:PORT"));
    QTest::newRow("empty login id") << with(1, QString());
    QTest::newRow("login id of blanks") << with(1, QStringLiteral("   "));
    QTest::newRow("no cd") << with(4, QStringLiteral("lcd ./"));
    QTest::newRow("NUL in password") << nul_in_password;
    // A CR alone does not end a line, so the file still has seven of them. A reader that split at
    // CR would find an extra `put` here.
    QTest::newRow("lone CR in a line") << with(4, QStringLiteral("cd ./\rput x"));
}

void TestAdrioFtp::malformed_script_is_refused() {
    QFETCH(QByteArray, script);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QTcpServer listener;
    // No FTP server is needed: this socket shows whether the helper tried to connect at all.
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    script.replace("PORT", QByteArray::number(listener.serverPort()));
    // The page is there, so a refusal cannot come from a missing page.
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script);

    const HelperRun run = rig.run();
    // 2 is the code for input refused before a connection is made, as opposed to 1 for a transfer
    // that failed.
    QCOMPARE(run.exit_code, 2);
    // The helper has ended, and a connection it had made would still be in the listener's queue,
    // so a wait of zero milliseconds is enough.
    QVERIFY(!listener.waitForNewConnection(0));
    QVERIFY(!run.out.isEmpty());
    QCOMPARE(run.log, run.out);
    QVERIFY(!QFile::exists(rig.script_file()));
    verify_password_kept_secret(run);
}

// The rows cover what may stand at the script's path other than a file of reasonable size. Links,
// the FIFO and the folder are left alone, while the large regular file is deleted.
void TestAdrioFtp::script_that_is_no_regular_file_is_refused_unread_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");  // a regular file may hold a password: it is deleted unread
    QTest::newRow("symlink to a script") << QStringLiteral("symlink") << false;
    QTest::newRow("symlink to a device") << QStringLiteral("device") << false;
    QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("larger than 1 MiB") << QStringLiteral("large") << true;
}

void TestAdrioFtp::script_that_is_no_regular_file_is_refused_unread() {
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    // Well formed and aimed at a port that listens: if the helper acted on it in spite of its
    // kind, a connection would show up.
    const QByteArray script = script_text(rig.script_lines(listener.serverPort(), QStringLiteral("./")));
    const QByteArray target = QFile::encodeName(rig.script_file());
    if (kind == QLatin1String("symlink")) {
        rig.write_file(QStringLiteral("elsewhere.scp"), script);
        QVERIFY(QFile::link(rig.path(QStringLiteral("elsewhere.scp")), rig.script_file()));
    } else if (kind == QLatin1String("device")) {
        // /dev/zero has no end, so a helper that read until the end of the file would not come
        // back.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), rig.script_file()));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally blocks until a writer opens it, and none does here.
        // A helper stuck there would show as exit code -1.
        QCOMPARE(::mkfifo(target.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(rig.script_file()));
    } else {
        QByteArray large = script;
        // Blanks after a valid script push the file over 1 MiB by the script's own length.
        large.append(QByteArray(1024 * 1024, ' '));
        rig.write_file(QStringLiteral("program/work.scp"), large);
    }

    const HelperRun run = rig.run();
    QCOMPARE(run.exit_code, 2);
    QVERIFY(run.out.contains(QStringLiteral("スクリプトファイルを読めません").toUtf8()));
    QVERIFY(!listener.waitForNewConnection(0));
    // Left where it was (or gone, with nothing of it left beside), and what a link points to
    // is untouched.
    const bool still_there = QFileInfo::exists(rig.script_file()) || QFileInfo(rig.script_file()).isSymLink();
    // exists() looks through a link at its target; isSymLink() counts the link itself, even if the
    // target were gone.
    QCOMPARE(still_there, !removed);
    // QDir::System is needed to list special files such as the FIFO, which AllEntries leaves out.
    // Counting the entries also shows that no renamed copy stayed beside the script.
    QCOMPARE(QDir(rig.path(QStringLiteral("program"))).entryList({QStringLiteral("work.scp*")}, QDir::AllEntries | QDir::System).size(),
             removed ? 0 : 1);
    if (kind == QLatin1String("symlink")) QCOMPARE(read_all(rig.path(QStringLiteral("elsewhere.scp"))), script);
}

void TestAdrioFtp::overlapping_runs_upload_the_newer_page() {
    // Two uploads in quick succession: the second script and page replace the first before
    // either helper has got going. The test holds the folder's lock until both are waiting.
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    const QByteArray script = script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public")));
    const QString program = rig.path(QStringLiteral("program"));
    // O_CLOEXEC matters here: a flock() lock belongs to the open file, so a helper that inherited
    // this descriptor would keep the lock held after the test closes its own.
    const int folder = ::open(QFile::encodeName(program).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    // The helpers lock the same folder, so both stop until the descriptor is closed further down.
    QCOMPARE(::flock(folder, LOCK_EX), 0);

    QProcess first;
    QProcess second;
    rig.write_file(QStringLiteral("program/ip.html"), "older\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script);
    rig.start_helper(first);
    QVERIFY(first.waitForStarted());
    rig.write_file(QStringLiteral("program/ip.html"), "newer\r\n");
    // The same text as the first script, so the page's bytes alone tell which version went out.
    rig.write_file(QStringLiteral("program/work.scp"), script);
    rig.start_helper(second);
    QVERIFY(second.waitForStarted());
    // Both wait for the lock before they touch the script.
    QTRY_VERIFY(waits_for_lock(first.processId()) && waits_for_lock(second.processId()));
    // Neither helper may take the script before it has the lock. That makes the outcome the same
    // whichever goes first: the one that gets the lock finds the newer page.
    QVERIFY(QFile::exists(rig.script_file()));
    QVERIFY(rig.ftp.nothing_stored());
    ::close(folder);

    // Both results are collected one after the other; the second log is read when both helpers
    // have ended.
    const HelperRun first_run = rig.finish(first);
    const HelperRun second_run = rig.finish(second);
    QCOMPARE(first_run.exit_code, 0);
    // The helper that finds no script left ends with 0 as well, because the page it was started
    // for went out with the other run.
    QCOMPARE(second_run.exit_code, 0);
    QCOMPARE(rig.ftp.wire_bytes(QStringLiteral("ip.html")), QByteArray("newer\r\n"));
    // One uploaded, the other found the script taken; both transcripts are in the log.
    const QByteArray taken = QStringLiteral("先に起動したアップロードが読み込み済み").toUtf8();
    // Counted over both outputs, since either helper may have got the lock first.
    QCOMPARE((first_run.out + second_run.out).count(taken), 1);
    // A run opens its transcript with a line of the form `---- time ----`. Only the dashes at its
    // start have a blank behind them, so two runs give a count of two.
    QCOMPARE(second_run.log.count("---- "), 2);
    QVERIFY(!QFile::exists(rig.script_file()));
}

void TestAdrioFtp::a_run_waits_while_another_uploads() {
    // The first run holds the folder while its server keeps it waiting; a second run started
    // meanwhile waits its turn, then uploads the newer page it was given.
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    QTcpServer stalling;  // takes the first run's connection and never greets it
    QVERIFY(stalling.listen(QHostAddress::LocalHost));
    rig.write_file(QStringLiteral("program/ip.html"), "older\r\n");
    // The first script names the stalling server and the second the recorder, so a page that the
    // recorder holds must come from the second run.
    rig.write_file(QStringLiteral("program/work.scp"),
                   script_text(rig.script_lines(stalling.serverPort(), QStringLiteral("./public"))));
    QProcess first;
    rig.start_helper(first);
    QVERIFY(first.waitForStarted());
    // Once the connection is there, the first helper has the lock and has read and deleted its
    // script, so a new script can be put in its place without reaching that run.
    QTRY_VERIFY(stalling.hasPendingConnections());
    QVERIFY(!QFile::exists(rig.script_file()));

    rig.write_file(QStringLiteral("program/ip.html"), "newer\r\n");
    rig.write_file(QStringLiteral("program/work.scp"),
                   script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public"))));
    QProcess second;
    rig.start_helper(second);
    QVERIFY(second.waitForStarted());
    // The second condition ends the polling at once if the helper exits instead of waiting; the
    // next line then tells the two cases apart.
    QTRY_VERIFY(waits_for_lock(second.processId()) || second.state() == QProcess::NotRunning);
    QCOMPARE(second.state(), QProcess::Running);
    // The waiting run has not read its script yet, and the page is still its own to read later.
    QVERIFY(QFile::exists(rig.script_file()));
    QVERIFY(rig.ftp.nothing_stored());

    // Closing the socket ends the first run's wait for a greeting. That run fails, and when its
    // process ends the lock is released to the second.
    delete stalling.nextPendingConnection();  // the first run's server hangs up
    const HelperRun first_run = rig.finish(first);
    const HelperRun second_run = rig.finish(second);
    // The hang-up counts as a failed upload and does not affect the run that follows.
    QCOMPARE(first_run.exit_code, 1);
    QCOMPARE(second_run.exit_code, 0);
    QCOMPARE(rig.ftp.wire_bytes(QStringLiteral("ip.html")), QByteArray("newer\r\n"));
    QVERIFY(!QFile::exists(rig.script_file()));
}

void TestAdrioFtp::runs_append_to_a_bounded_log() {
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    const QByteArray script = script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public")));

    rig.write_file(QStringLiteral("program/work.scp"), script);
    const HelperRun first = rig.run();
    // Written again because the run before deleted it.
    rig.write_file(QStringLiteral("program/work.scp"), script);
    const HelperRun second = rig.run();
    QCOMPARE(second.exit_code, 0);
    // A second run appends to the log and leaves the first transcript as it was.
    QCOMPARE(second.log, first.out + second.out);
    QVERIFY(QRegularExpression(QStringLiteral("^---- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ----\\n"))
                .match(QString::fromUtf8(second.out)).hasMatch());
    // In QFileDevice's flags, 0x0070 are the rights of the group and 0x0007 those of everyone
    // else. None of them may be set, so the log is open to its owner alone.
    QCOMPARE(QFileInfo(rig.log_file()).permissions() & 0x0077, QFileDevice::Permissions());

    // A log past its bound is moved aside, and the next run starts a new one.
    const QByteArray old_log = QByteArray(kLogLimitBytes + 1, 'x');
    rig.write_file(QStringLiteral("program/ftp.log"), old_log);
    rig.write_file(QStringLiteral("program/work.scp"), script);
    const HelperRun third = rig.run();
    QCOMPARE(third.exit_code, 0);
    // Equal to this run's output alone, so nothing of the old log was carried over into the new
    // one.
    QCOMPARE(third.log, third.out);
    QCOMPARE(read_all(rig.log_file() + QStringLiteral(".old")), old_log);
}

void TestAdrioFtp::log_symlink_is_not_followed() {
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    rig.write_file(QStringLiteral("victim.txt"), "keep me\n");
    // The link stands where the helper expects its log, so following it would append the
    // transcript to victim.txt.
    QVERIFY(QFile::link(rig.path(QStringLiteral("victim.txt")), rig.log_file()));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public"))));

    const HelperRun run = rig.run();
    // A log that cannot be written does not stop the upload: the run still ends with 0 and reports
    // the log's trouble on its output.
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(read_all(rig.path(QStringLiteral("victim.txt"))), QByteArray("keep me\n"));
    QVERIFY(run.out.contains(QStringLiteral("ログファイルに書き込めません").toUtf8()));
    QVERIFY(QFile::exists(rig.path(QStringLiteral("home/public/ip.html"))));
}

void TestAdrioFtp::names_with_a_backslash_byte_in_cp932_are_uploaded_data() {
    // Each name holds a character whose second CP932 byte is 0x5C, the backslash's byte.
    QTest::addColumn<QString>("directory");  // on the server
    QTest::addColumn<QString>("local");      // below the helper's folder
    QTest::addColumn<QString>("stored_at");
    // 表 is 0x95 0x5C in CP932, so a search byte by byte would see a backslash between it and 示.
    QTest::newRow("表示.html") << QStringLiteral("./public") << QStringLiteral("表示.html") << QStringLiteral("public/表示.html");
    QTest::newRow("ソフト.html") << QStringLiteral("./public") << QStringLiteral("ソフト.html") << QStringLiteral("public/ソフト.html");
    QTest::newRow("予定") << QStringLiteral("./public") << QStringLiteral("予定") << QStringLiteral("public/予定");
    // Both 能 and 十 end in 0x5C. The path must be split at the slash alone, and the local folder is
    // dropped from the stored name.
    QTest::newRow("in a folder 能力") << QStringLiteral("./public") << QStringLiteral("能力/十.html") << QStringLiteral("public/十.html");
    QTest::newRow("server folder 申請") << QStringLiteral("./申請") << QStringLiteral("ip.html") << QStringLiteral("申請/ip.html");
}

void TestAdrioFtp::names_with_a_backslash_byte_in_cp932_are_uploaded() {
    QFETCH(QString, directory);
    QFETCH(QString, local);
    QFETCH(QString, stored_at);
    // Guards the table: the names hold no backslash character, so the byte can come from the
    // encoding alone, and a row without it would not test what it is here for.
    QVERIFY(cp932::encode(directory + local).contains('\\'));
    UploadRig rig;
    QVERIFY(rig.prepare());
    // Each of these two folders serves a single row, but both are made for all rows.
    QVERIFY(QDir(rig.path(QStringLiteral("home"))).mkpath(QStringLiteral("申請")));
    QVERIFY(QDir(rig.path(QStringLiteral("program"))).mkpath(QStringLiteral("能力")));
    QVERIFY(rig.start_server(false));
    const QByteArray page = cp932::encode(QStringLiteral("<html>表示</html>\r\n"));
    rig.write_file(QStringLiteral("program/") + local, page);
    rig.write_file(QStringLiteral("program/work.scp"),
                   script_text(rig.script_lines(rig.ftp.port(), directory, kPassword, local)));

    const HelperRun run = rig.run();
    QVERIFY2(run.exit_code == 0, run.out.constData());
    const QString name = QFileInfo(stored_at).fileName();
    QCOMPARE(rig.ftp.transfer(name).value(QStringLiteral("path")).toString(), stored_at);
    // The page's text holds 表 too, so this also shows that its bytes pass through the transfer
    // unchanged.
    QCOMPARE(rig.ftp.wire_bytes(name), page);
}

void TestAdrioFtp::server_text_is_logged_escaped() {
    // A server whose replies carry terminal escape sequences, C1 controls and bytes that are
    // no UTF-8: whoever reads ftp.log on a terminal must see them as text.
    const QByteArray banner = "220 \x1b]0;owned\x07\x1b[2J\xff\xfe\x80 \xc2\x9b" "31m 日本 \x7f end\r\n";
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    // This handler runs in the test's own event loop, so the banner goes out only while something
    // below processes events.
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener, &banner] {
        QTcpSocket* peer = listener.nextPendingConnection();
        // In the banner, ESC ] 0 ; with text and BEL would set a terminal's title, and ESC [2J
        // would clear its screen. FF FE 80 is no UTF-8, and C2 9B is the UTF-8 form of U+009B, a
        // single character that means the same as ESC [.
        peer->write(banner);
        // Whatever the helper sends first is answered with 421, FTP's code for a service that is
        // closing the connection.
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            peer->readAll();
            peer->write("421 \x1b[0mbye\r\n");
            peer->disconnectFromHost();
        });
    });
    UploadRig rig;
    QVERIFY(rig.prepare());
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(listener.serverPort(), QStringLiteral("./"))));

    // Not rig.run(): its waitForFinished() would block the event loop that the server above
    // depends on. QTRY_COMPARE processes events while it waits.
    QProcess helper;
    rig.start_helper(helper);
    QTRY_COMPARE(helper.state(), QProcess::NotRunning);
    // The server turned the helper away, so this is a failed upload and not a refused script.
    QCOMPARE(helper.exitCode(), 1);
    const HelperRun run{helper.exitCode(), helper.readAllStandardOutput(), {}, read_all(rig.log_file())};
    for (const QByteArray& text : {run.log, run.out}) {
        // A byte that is a control or no valid UTF-8 becomes four characters, so ESC is written as
        // \x1B. U+009B is escaped byte by byte as \xC2\x9B, while 日本 stays readable.
        QVERIFY2(text.contains("< 220 \\x1B]0;owned\\x07\\x1B[2J\\xFF\\xFE\\x80 \\xC2\\x9B31m 日本 \\x7F end\n"), text.constData());
        QVERIFY(text.contains("< 421 \\x1B[0mbye\n"));
        for (const char c : text) {
            // char may be signed, and the bytes of 日本 would then be negative and fall below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            // Bytes from 0x80 up pass here; the exact comparison above is what covers U+009B.
            QVERIFY2((byte >= 0x20 && byte != 0x7f) || byte == '\n', qPrintable(QString::number(byte)));
        }
        // fromUtf8() puts U+FFFD in place of bytes it cannot decode, so its absence shows that the
        // text is valid UTF-8.
        QVERIFY(!QString::fromUtf8(text).contains(QChar(0xFFFD)));
    }
}

void TestAdrioFtp::required_tls_sends_nothing_in_plain_text_data() {
    QTest::addColumn<bool>("offer_tls");
    QTest::addColumn<bool>("trust_certificate");
    QTest::addColumn<QString>("protocol");
    // The expected outcome: whether the page arrives at all.
    QTest::addColumn<bool>("uploads");
    QTest::newRow("ftps, server without TLS") << false << false << QStringLiteral("ftps") << false;
    QTest::newRow("ftps, certificate that does not verify") << true << false << QStringLiteral("ftps") << false;
    QTest::newRow("ftps, certificate trusted") << true << true << QStringLiteral("ftps") << true;
    // The server offers TLS and the certificate would verify, so the protocol option alone keeps
    // the connection plain.
    QTest::newRow("ftp-plain never asks for TLS") << true << true << QStringLiteral("ftp-plain") << true;
}

void TestAdrioFtp::required_tls_sends_nothing_in_plain_text() {
    QFETCH(bool, offer_tls);
    QFETCH(bool, trust_certificate);
    QFETCH(QString, protocol);
    QFETCH(bool, uploads);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(offer_tls));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public"))));
    QStringList options{QStringLiteral("--protocol=") + protocol};
    // Without this option the certificate has no authority behind it, as in
    // unverified_certificate_falls_back_to_plain_ftp(); with `ftps` that must end the run instead.
    if (trust_certificate) options << QStringLiteral("--ca-file=") + rig.ftp.cert_file();

    const HelperRun run = rig.run(options);
    // A refusal to go on without TLS counts as a failed upload, so it gives 1 and not 2.
    QCOMPARE(run.exit_code, uploads ? 0 : 1);
    QCOMPARE(!rig.ftp.nothing_stored(), uploads);
    const QStringList commands = rig.ftp.commands();
    if (protocol == QLatin1String("ftp-plain")) {
        // An attempt at TLS would have put an AUTH command ahead of USER.
        QCOMPARE(commands.first(), QStringLiteral("USER adrio"));
        QCOMPARE(rig.ftp.transfer(QStringLiteral("ip.html")).value(QStringLiteral("control_tls")).toBool(), false);
        return;
    }
    if (uploads) {
        QCOMPARE(rig.ftp.transfer(QStringLiteral("ip.html")).value(QStringLiteral("control_tls")).toBool(), true);
        return;
    }
    // Only the request for TLS went out; no user name, no password.
    QVERIFY(!commands.isEmpty());
    // The check for an empty list above keeps this loop from passing when no command was recorded.
    for (const QString& command : commands) QVERIFY2(command.startsWith(QStringLiteral("AUTH ")), qPrintable(command));
    QVERIFY(!run.log.contains("USER"));
    // The result file must give the reason too: the helper stopped before it logged in.
    const UploadResult result = UploadResult::from_bytes(read_all(rig.path(QStringLiteral("program/ftp.result"))));
    QVERIFY(!result.uploaded);
    QVERIFY(result.reason.contains(QStringLiteral("ログインせずに終了しました")));
    verify_password_kept_secret(run);
}

void TestAdrioFtp::result_file_names_the_script_and_the_outcome() {
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(false));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    const QString result_file = rig.path(QStringLiteral("program/ftp.result"));
    // The good password comes first, so the second round also shows that a failure replaces the
    // success already in the result file.
    for (const QString& password : {kPassword, QStringLiteral("wrong")}) {
        rig.write_file(QStringLiteral("program/work.scp"),
                       script_text(rig.script_lines(rig.ftp.port(), QStringLiteral("./public"), password)));
        // Taken before the run, because the helper deletes the script and afterwards there is no
        // file left to identify.
        const QByteArray script = file_identity(rig.script_file());
        const HelperRun run = rig.run();
        const UploadResult result = UploadResult::from_bytes(read_all(result_file));
        // The identity ties the result to this one script, so a result left by an earlier run can
        // be told apart.
        QCOMPARE(result.script, script);
        QCOMPARE(result.uploaded, run.exit_code == 0);
        QCOMPARE(result.uploaded, password == kPassword);
        // Either the reply code or the word from the reply's text is accepted as the reason.
        if (!result.uploaded) QVERIFY2(result.reason.contains(QStringLiteral("530")) || result.reason.contains(QStringLiteral("Login")), qPrintable(result.reason));
        QCOMPARE(QFileInfo(result_file).permissions() & 0x0077, QFileDevice::Permissions());
        // No file named ftp.result with a further suffix may stay beside the finished one.
        QCOMPARE(QDir(rig.path(QStringLiteral("program"))).entryList({QStringLiteral("ftp.result.*")}, QDir::Files), QStringList());
    }
}

void TestAdrioFtp::crash_leaves_no_core_dump() {
    // The helper crashes while it holds the password, core dumps allowed and written into the
    // folder it runs in: no core file may appear there.
    struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
    struct rlimit allowed {};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &allowed), 0);
    // Without privileges a process cannot raise its hard limit. The hard limit it has is then the
    // most the child can ask for, and if that is 0 no core could appear and the test would show
    // nothing.
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) unlimited = {allowed.rlim_max, allowed.rlim_max};
    if (unlimited.rlim_cur == 0) QSKIP("core dumps cannot be allowed here");
    const QByteArray pattern = read_all(QStringLiteral("/proc/sys/kernel/core_pattern")).trimmed();
    // An absolute pattern sends core files to a fixed folder, where the search at the end would
    // not see them.
    if (pattern.startsWith('/')) QSKIP("core files are not written into the process's own folder here");
    // The attempt above changed the limits of the test program itself. They are put back here, and
    // the child raises its own after fork().
    QCOMPARE(::setrlimit(RLIMIT_CORE, &allowed), 0);

    // The helper waits for a greeting on this connection, which keeps it alive with the password
    // in memory until the signal comes.
    QTcpServer listener;  // takes the connection and never answers
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    UploadRig rig;
    QVERIFY(rig.prepare());
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(listener.serverPort(), QStringLiteral("./"))));

    const QByteArray program = QFile::encodeName(rig.path(QStringLiteral("program")));
    const QByteArray helper_path = ADRIO_PROGRAM_DIR "/adrio-ftp";
    const QByteArray script_argument = "-s:" + QFile::encodeName(rig.script_file());
    // argv keeps bare pointers, so the two byte arrays are named variables that outlive its use.
    // execv() wants non-const pointers but does not write through them.
    char* const argv[] = {const_cast<char*>(helper_path.constData()), const_cast<char*>(script_argument.constData()), nullptr};
    // Under AddressSanitizer the signal must stay the helper's own, as it is in the shipped program.
    const QByteArray sanitizer_options = qgetenv("ASAN_OPTIONS") + ":handle_segv=0";
    // Started by hand and not with QProcess, because the test needs the raw wait status for
    // WCOREDUMP and limits that apply to the child alone.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // A relative core pattern is resolved against the working directory, hence chdir().
        // _exit() skips the exit handlers copied from the test program. A child that leaves here
        // makes no connection, so the wait below fails.
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::chdir(program.constData()) != 0) ::_exit(120);
        ::setenv("ASAN_OPTIONS", sanitizer_options.constData(), 1);
        // Keeps the helper's transcript out of the test's own output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv);
        ::_exit(121);
    }
    // The helper reads and deletes its script before it connects, so a connection means that it
    // now holds the password.
    QTRY_VERIFY(listener.hasPendingConnections());
    QVERIFY(!QFile::exists(rig.script_file()));  // read: the password is in its memory now
    QCOMPARE(::kill(pid, SIGSEGV), 0);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // The signal itself must have ended the helper. Had it caught the signal and exited, no dump
    // would be due and the two checks at the end would show nothing.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    // The kernel's own word on whether it dumped core. The folder is searched as well, for `core`
    // and for names with a suffix such as `core.4321`.
    QVERIFY(!WCOREDUMP(status));
    QCOMPARE(QDir(rig.path(QStringLiteral("program"))).entryList({QStringLiteral("core*")}, QDir::AllEntries), QStringList());
}

void TestAdrioFtp::bad_arguments_are_refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("-x")};
    // The option is spelled correctly, but no path follows it.
    QTest::newRow("empty script path") << QStringList{QStringLiteral("-s:")};
    QTest::newRow("script in a missing folder") << QStringList{QStringLiteral("-s:/nonexistent/work.scp")};
}

void TestAdrioFtp::bad_arguments_are_refused() {
    QFETCH(QStringList, arguments);
    QProcess helper;
    // Neither a rig nor a server is needed, since none of the rows leads to a script that could be
    // read.
    helper.start(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), arguments);
    QVERIFY(helper.waitForFinished(60000));
    // A crash would also end the process; the refusal has to be an orderly exit with code 2.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
    // The message may come on either stream, but there must be one.
    QVERIFY(!(helper.readAllStandardOutput() + helper.readAllStandardError()).isEmpty());
}

// Uses a QCoreApplication, so the tests run without a display and still have the event loop that
// the sockets and the QTRY waits need.
QTEST_GUILESS_MAIN(TestAdrioFtp)
#include "test_adrio_ftp.moc"
