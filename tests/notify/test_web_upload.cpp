// The page upload as the change handling and the FTP dialog start it: the three files in the
// data folder, and the FTP helper of the program folder started on them.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/cp932.h"
#include "core/upload_result.h"
#include "notify/upload_scripts.h"
#include "notify/web_upload.h"
#include "servers/ftp_recorder.h"

namespace {

// The recording server is started with this name and password, and the fixture puts the same pair
// into the settings.
const QString kUser = QStringLiteral("adrio");
// Contains characters outside ASCII, so the FTP script and the login work only if the password is
// encoded consistently.
const QString kPassword = QStringLiteral("pw-5tR!合言葉");
// A folder name that a shell would take apart or run if it were not quoted.
const QString kHostileName = QStringLiteral("a b'c\"d$(touch x)e`touch x`f\\g -h");

// The built-in page for 203.0.113.45 after 198.51.100.17, nickname "Host 1号機", composed at
// 11-12-2002 13:15:12, with the one empty line the page file adds.
QByteArray expected_page() {
    // The empty string at the end makes the extra line: after joining, the page closes with
    // </HTML>, CR LF, CR LF.
    const QStringList lines = {
        QStringLiteral("<HTML><HEAD><BODY><TITLE>現在のIPアドレス - アドリオ</TITLE></BODY><BR>"),
        QStringLiteral("<FONT SIZE=\"4\">"),
        QStringLiteral("[Host 1号機]の現在のIPアドレス \uFF1A <a href=\"http://203.0.113.45\">203.0.113.45</a>"),
        QStringLiteral("<BR><BR><BR>"),
        QStringLiteral("(以前のIPアドレス \uFF1A 198.51.100.17 )<BR><BR><BR><BR>"),
        QStringLiteral("最終更新日時 \uFF1A [11-12-2002 / 13:15:12]"),
        QStringLiteral("<BR><I>"),
        QStringLiteral("Powered by アドリオ Ver 2.84</I></FONT></HTML>"),
        QString(),
    };
    // The page is compared as CP932 bytes, the encoding in which it is stored and sent.
    return cp932::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// A file that cannot be opened gives "<missing>", so a comparison cannot confuse it with an empty
// file.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns false if opening, writing or setting the permissions fails. With the default argument
// the permissions are left as the system created them.
bool write_file(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

// Files named "x" anywhere below `root` or in the test's own folder.
QStringList stray_files(const QString& root) {
    // The file name x comes from the "touch x" in the hostile names: if a shell ran that part, a
    // file x would appear in its working folder. An empty list means that nothing was run.
    QStringList found;
    QDirIterator it(root, {QStringLiteral("x")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next());
    // The search below root does not cover the test's own working folder, which a child process
    // inherits unless it is given another one.
    if (QFile::exists(QStringLiteral("x"))) found.append(QDir::current().filePath(QStringLiteral("x")));
    return found;
}

// A program folder and a data folder (both named `name` under a temporary root) and a
// context that uploads to 127.0.0.1.
struct UploadFixture {
    // Declared first, so it exists before the constructor makes paths in it and is removed last,
    // after ctx.
    QTemporaryDir root;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    // Built in the constructor's body, because its program folder lies below root and is created
    // there first.
    std::unique_ptr<AppContext> ctx;
    // Number of times the page template was reported as switched off.
    int switched_off = 0;

    // Program and data folder share the name but not the parent, so a hostile name is tried in
    // both places and a mix-up of the two shows.
    explicit UploadFixture(const QString& name = QStringLiteral("folder")) {
        QDir(root.path()).mkpath(QStringLiteral("program/") + name);
        QDir(root.path()).mkpath(QStringLiteral("data/") + name);
        ctx = std::make_unique<AppContext>(path(QStringLiteral("program/") + name), clock);
        ctx->data_dir = path(QStringLiteral("data/") + name);
        Settings& s = ctx->settings;
        // Replaces all settings, so it has to come before the assignments below.
        s = Settings::defaults();
        s.ftp_ip = QStringLiteral("127.0.0.1:21");
        s.ftp_id = kUser;
        s.ftp_pw = kPassword;
        s.ftp_dir = QStringLiteral("./public");
        ctx->state.current_ip = QStringLiteral("203.0.113.45");
        ctx->state.last_ip = QStringLiteral("198.51.100.17");
        ctx->state.last_time = QStringLiteral("(11-11-2002 / 08:00:01)");
        // The hook keeps a pointer to this fixture, so the fixture must stay where it was built.
        ctx->template_hooks.page_template_switched_off = [this] { ++switched_off; };
    }

    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    // Looks up data_dir at each call, so it follows a test that points the context at another
    // folder.
    QString data(const QString& name) const { return QDir(ctx->data_dir).filePath(name); }
    QString helper() const { return QDir(ctx->program_dir).filePath(upload_scripts::kHelperName); }

    // ADRIO_PROGRAM_DIR has to be a string literal set by the build, since it is joined with the
    // file name at compile time. QFile::copy takes over the permissions, so the copy stays
    // executable.
    bool install_real_helper() const { return QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), helper()); }
    // A helper that only writes down where it runs and what it was given.
    bool install_recording_helper() const {
        // The record appears whole, so that a reader never sees it half written.
        return write_file(helper(),
                          "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > started.part && mv started.part started.txt\n",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The server's port is known only once it runs, so this is called after its start and before
    // the upload.
    void use_server(quint16 port) { ctx->settings.ftp_ip = QStringLiteral("127.0.0.1:%1").arg(port); }
};

}  // namespace

// Lets QTest::addColumn and QFETCH carry an UploadExtras; it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(UploadExtras)

class TestWebUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the rows by name: the slot ending in _data runs before the test it belongs to.
    // A test without such a slot runs once.
    void ftp_script_lines_data();
    void ftp_script_lines();
    void shell_passes_names_unchanged_data();
    void shell_passes_names_unchanged();
    void page_reaches_the_server_data();
    void page_reaches_the_server();
    void files_and_start_data();
    void files_and_start();
    void script_is_owner_only_even_over_a_readable_one();
    void failures_reach_the_caller_data();
    void failures_reach_the_caller();
    void template_fallback_runs_once_data();
    void template_fallback_runs_once();
    void page_name_must_stay_in_the_data_folder_data();
    void page_name_must_stay_in_the_data_folder();
    void start_script_carries_the_upload_options_data();
    void start_script_carries_the_upload_options();
    void helper_outcome_reaches_the_caller_data();
    void helper_outcome_reaches_the_caller();
};

void TestWebUpload::ftp_script_lines_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    // The text is compared to the character, including the CR LF endings and the blank after bye.
    QTest::newRow("defaults") << QStringLiteral("./") << QStringLiteral("pw")
                              << QStringLiteral("open host\r\nid\r\npw\r\nType ascii\r\ncd ./\r\nput ip.html\r\nbye \r\n");
    // An empty password keeps its line. User and password carry no command word, so they are told
    // apart only by their position after open.
    QTest::newRow("empty folder and password") << QString() << QString()
                                               << QStringLiteral("open host\r\nid\r\n\r\nType ascii\r\ncd \r\nput ip.html\r\nbye \r\n");
}

void TestWebUpload::ftp_script_lines() {
    QFETCH(QString, dir);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    // The page's name is not set here; ip.html in the expected text comes from the defaults.
    Settings s = Settings::defaults();
    s.ftp_ip = QStringLiteral("host");
    s.ftp_id = QStringLiteral("id");
    s.ftp_pw = password;
    s.ftp_dir = dir;
    QCOMPARE(upload_scripts::ftp_script_text(s), expected);
}

// Each name holds characters that a shell would expand, split or run if they reached it unquoted.
void TestWebUpload::shell_passes_names_unchanged_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("blank and quotes") << QStringLiteral("a b 'c' \"d\"");
    QTest::newRow("command substitution") << QStringLiteral("$(touch x)`touch x`");
    // The name ends in a backslash, which would escape a closing double quote if it were not
    // escaped itself.
    QTest::newRow("variables and backslashes") << QStringLiteral("$HOME ${PATH} \\$ \\\\ \\\" \\");
    QTest::newRow("leading dash and globs") << QStringLiteral("-rf * ? [a] ~ ! ; & | < >");
    // The break inside the name and the CR at its end both have to survive.
    QTest::newRow("line break") << QStringLiteral("one\ntwo\r");
    QTest::newRow("Japanese") << QStringLiteral("アドリオ　フォルダー");
}

void TestWebUpload::shell_passes_names_unchanged() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QProcess shell;
    // The shell works in a fresh folder, so a "touch x" that ran would leave a file there for the
    // last check to find.
    shell.setWorkingDirectory(dir.path());
    // printf with the format %s writes its argument without adding a line end, so the output
    // should be the very bytes of the name.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QString::fromLocal8Bit("printf '%s' " + upload_scripts::shell_quoted(QFile::encodeName(name)))});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(QFile::decodeName(shell.readAllStandardOutput()), name);
    // An empty folder shows that no part of the name was run as a command.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestWebUpload::page_reaches_the_server_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain folder") << QStringLiteral("folder");
    QTest::newRow("folder a shell would misread") << kHostileName;
}

// The whole way with the real helper: compose the page, write the files, start the helper, log in
// and store the page on the recording server.
void TestWebUpload::page_reaches_the_server() {
    QFETCH(QString, folder);
    UploadFixture f(folder);
    FtpRecorder server;
    QVERIFY(server.start(f.path(QStringLiteral("server")), kUser, kPassword));
    QVERIFY(f.install_real_helper());
    f.use_server(server.port());

    // An empty string means that the helper was started, not that the page has arrived. The
    // transfer goes on in another process, which is why the checks that depend on it wait with
    // QTRY_VERIFY.
    QCOMPARE(upload_web_page(*f.ctx), QString());
    QTRY_VERIFY(server.has_stored(QStringLiteral("ip.html")));
    QCOMPARE(server.transfer(QStringLiteral("ip.html")).value(QStringLiteral("path")).toString(),
             QStringLiteral("public/ip.html"));
    // The script asks for ASCII type, and still the bytes sent must equal the local file: its CR
    // LF endings must not be changed on the way.
    QCOMPARE(server.wire_bytes(QStringLiteral("ip.html")), expected_page());
    QCOMPARE(read_all(f.data(QStringLiteral("ip.html"))), expected_page());
    // The helper has taken the script, and nothing in the names ran.
    QTRY_VERIFY(!QFile::exists(f.data(upload_scripts::kFtpScriptName)));
    // 226 is the FTP reply for a completed transfer; finding it in ftp.log shows that the helper's
    // output ends up in the data folder.
    QTRY_VERIFY(read_all(f.data(QStringLiteral("ftp.log"))).contains("226"));
    QCOMPARE(stray_files(f.root.path()), QStringList());
}

void TestWebUpload::files_and_start_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("quoted");  // the folder's name as the start script spells it
    QTest::addColumn<bool>("apart");  // the data folder elsewhere than the program folder
    QTest::newRow("one folder") << QStringLiteral("folder") << QByteArray("folder") << false;
    // With two folders, the start script has to take the helper from one and the work files from
    // the other.
    QTest::newRow("data folder apart") << QStringLiteral("folder") << QByteArray("folder") << true;
    QTest::newRow("folder a shell would misread")
        << kHostileName << QByteArray(R"(a b'c\"d\$(touch x)e\`touch x\`f\\g -h)") << true;
}

// Uses the recording helper, which only notes its folder and arguments. It leaves work.scp alone,
// so the script can still be read after the start.
void TestWebUpload::files_and_start() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, quoted);
    QFETCH(bool, apart);
    UploadFixture f(folder);
    // Has to happen before the upload; from here on f.data() points into the program folder as
    // well.
    if (!apart) f.ctx->data_dir = f.ctx->program_dir;
    QVERIFY(f.install_recording_helper());

    QCOMPARE(upload_web_page(*f.ctx), QString());
    QCOMPARE(read_all(f.data(QStringLiteral("ip.html"))), expected_page());
    // The whole script is CP932, including the password with its Japanese characters.
    QCOMPARE(read_all(f.data(upload_scripts::kFtpScriptName)),
             cp932::encode(QStringLiteral("open 127.0.0.1:21\r\nadrio\r\n") + kPassword +
                           QStringLiteral("\r\nType ascii\r\ncd ./public\r\nput ip.html\r\nbye \r\n")));
    const QString script = f.data(upload_scripts::kFtpScriptName);
    const QByteArray root = QFile::encodeName(f.root.path());
    // For a plain folder name and apart set, this is root, then /data/folder; without apart it is
    // root, then /program/folder.
    const QByteArray data_dir = root + (apart ? "/data/" : "/program/") + quoted;
    // The start script has two lines: change to the data folder, then run the helper by its full
    // path with -s: and the path of the FTP script. Paths stand in double quotes, with the
    // characters special there escaped.
    QCOMPARE(read_all(f.data(upload_scripts::kStartScriptName)),
             "cd \"" + data_dir + "\"\n\"" + root + "/program/" + quoted + "/adrio-ftp\" -s:\"" + data_dir +
                 "/work.scp\"\n");
    // The helper runs in the data folder and gets the script's path as it is.
    QTRY_VERIFY(QFile::exists(f.data(QStringLiteral("started.txt"))));
    const QStringList started = QFile::decodeName(read_all(f.data(QStringLiteral("started.txt")))).split(u'\n');
    // The first line is the folder printed by pwd, the second the single argument. The empty third
    // entry comes from the line end after it, so a name split into several arguments would make
    // the list longer.
    QCOMPARE(started, (QStringList{f.ctx->data_dir, QStringLiteral("-s:") + script, QString()}));
    QCOMPARE(stray_files(f.root.path()), QStringList());

    // A second upload leaves the files as it wrote them.
    f.ctx->state.current_ip = QStringLiteral("203.0.113.99");
    // Changing address and folder together lets the page and the FTP script each show that they
    // were written anew.
    f.ctx->settings.ftp_dir = QStringLiteral("/other");
    QCOMPARE(upload_web_page(*f.ctx), QString());
    QVERIFY(read_all(f.data(QStringLiteral("ip.html"))).contains("203.0.113.99"));
    QVERIFY(read_all(script).contains("cd /other\r\n"));
}

// The script holds the password, so its mode must be 0600 whatever file was there before.
void TestWebUpload::script_is_owner_only_even_over_a_readable_one() {
    UploadFixture f;
    QVERIFY(f.install_recording_helper());
    const QString script = f.data(upload_scripts::kFtpScriptName);
    // Starts with an older script that group and others may read. Merely truncating and refilling
    // that file would keep its open permissions.
    QVERIFY(write_file(script, "old", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther));

    QCOMPARE(upload_web_page(*f.ctx), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(script).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QVERIFY(read_all(script).contains(cp932::encode(kPassword)));
    // No temporary file is left beside it.
    QCOMPARE(QDir(f.ctx->data_dir).entryList({QStringLiteral("work.scp*")}, QDir::Files | QDir::Hidden),
             QStringList{upload_scripts::kFtpScriptName});
}

void TestWebUpload::failures_reach_the_caller_data() {
    QTest::addColumn<QString>("ftp_file");
    QTest::addColumn<bool>("helper_installed");
    QTest::addColumn<QString>("says");
    // The upload does not create the missing folder, so writing the page fails.
    QTest::newRow("page in a missing subfolder") << QStringLiteral("missing/ip.html") << true
                                                 << QStringLiteral("missing/ip.html");
    // The test makes a folder of this name first, so the page cannot be written as a file.
    QTest::newRow("page name is a folder") << QStringLiteral("public") << true << QStringLiteral("public");
    // Here the page can be written and the start is what fails; the message has to name the
    // helper.
    QTest::newRow("no helper in the program folder") << QStringLiteral("ip.html") << false
                                                     << upload_scripts::kHelperName;
}

void TestWebUpload::failures_reach_the_caller() {
    QFETCH(QString, ftp_file);
    QFETCH(bool, helper_installed);
    QFETCH(QString, says);
    UploadFixture f;
    QVERIFY(QDir(f.ctx->data_dir).mkdir(QStringLiteral("public")));
    if (helper_installed) QVERIFY(f.install_recording_helper());
    f.ctx->settings.ftp_file = ftp_file;

    const QString error = upload_web_page(*f.ctx);
    // The message is matched only in part, by the name the user needs to see; the full text is
    // printed if the check fails.
    QVERIFY2(error.contains(says), qPrintable(error));
    // Nothing was started, and no script with the password is left behind.
    QVERIFY(!QFile::exists(f.data(QStringLiteral("started.txt"))));
    QVERIFY(!QFile::exists(f.data(upload_scripts::kFtpScriptName)));
    // No template is switched on here, so the hook that reports one as turned off must not be
    // called.
    QCOMPARE(f.switched_off, 0);
}

// When an upload with a template fails, the template is switched off and the built-in page is
// tried. That happens once: if the second attempt fails too, the error goes to the caller.
void TestWebUpload::template_fallback_runs_once_data() {
    QTest::addColumn<QByteArray>("template_bytes");  // empty: no template file at all
    QTest::addColumn<bool>("helper_installed");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("fails");
    // The template's line is filled and keeps its CR LF; the second CR LF is the empty line that
    // the page file adds.
    QTest::newRow("readable template, helper present")
        << QByteArray("<p>{a_ip}</p>\r\n") << true << QByteArray("<p>203.0.113.45</p>\r\n\r\n") << false;
    // An empty template is valid, so the page file holds just the added CR LF.
    QTest::newRow("empty template, helper present") << QByteArray("") << true << QByteArray("\r\n") << false;
    // The template is fine but the helper is missing. The built-in page therefore replaces the
    // first one, and the start then fails again.
    QTest::newRow("readable template, no helper") << QByteArray("<p>{a_ip}</p>\r\n") << false << expected_page() << true;
    QTest::newRow("missing template, no helper") << QByteArray() << false << expected_page() << true;
}

void TestWebUpload::template_fallback_runs_once() {
    QFETCH(QByteArray, template_bytes);
    QFETCH(bool, helper_installed);
    QFETCH(QByteArray, page);
    QFETCH(bool, fails);
    UploadFixture f;
    if (helper_installed) QVERIFY(f.install_recording_helper());
    const QString template_path = f.path(QStringLiteral("page.txt"));
    // QByteArray("") is empty but not null, so it creates an empty file; the default QByteArray()
    // is null and creates none.
    if (!template_bytes.isNull()) QVERIFY(write_file(template_path, template_bytes));
    f.ctx->settings.ftp_tempfile_on = 1;
    f.ctx->settings.ftp_tempfile = template_path;

    const QString error = upload_web_page(*f.ctx);
    QCOMPARE(error.isEmpty(), !fails);
    QCOMPARE(read_all(f.data(QStringLiteral("ip.html"))), page);
    // The template remains in use only if the upload succeeded and the file existed; otherwise its
    // switch goes off.
    const bool template_used = !fails && !template_bytes.isNull();
    QCOMPARE(f.ctx->settings.ftp_tempfile_on, template_used ? 1.0 : 0.0);
    // Exactly one report, even in the rows where the start still fails with the built-in page.
    QCOMPARE(f.switched_off, template_used ? 0 : 1);
}

// The page name may lead into a subfolder, but not out of the data folder, and it has to end in a
// file name.
void TestWebUpload::page_name_must_stay_in_the_data_folder_data() {
    QTest::addColumn<QString>("ftp_file");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("into a neighbour folder") << QStringLiteral("../victim/notes.txt") << false;
    QTest::newRow("up to the root") << QStringLiteral("../../.bashrc") << false;
    // Starts in an existing subfolder and still climbs out: from data/folder it reaches
    // data/victim/notes.txt, so looking at the beginning of the name is not enough.
    QTest::newRow("climbing out of a subfolder") << QStringLiteral("sub/../../victim/notes.txt") << false;
    QTest::newRow("absolute") << QStringLiteral("/victim/notes.txt") << false;
    // Refused although a backslash is an ordinary character in a file name here.
    QTest::newRow("backslash") << QStringLiteral("sub\\notes.txt") << false;
    QTest::newRow("folder only") << QStringLiteral("sub/") << false;
    QTest::newRow("in a subfolder") << QStringLiteral("sub/ip.html") << true;
    // 表 and ソ end in the backslash's byte in CP932; the name is checked as characters.
    QTest::newRow("Japanese") << QStringLiteral("表示ソフト.html") << true;
}

void TestWebUpload::page_name_must_stay_in_the_data_folder() {
    QFETCH(QString, ftp_file);
    QFETCH(bool, accepted);
    UploadFixture f;
    QVERIFY(f.install_recording_helper());
    // Lets the row sub/ip.html succeed and gives the climbing name a real folder to start from.
    QVERIFY(QDir(f.ctx->data_dir).mkdir(QStringLiteral("sub")));
    // Whatever the name reaches, as the file system would resolve it, holds a file to keep.
    const QString target = QDir::cleanPath(f.ctx->data_dir + QLatin1Char('/') + ftp_file);
    const bool outside = !target.startsWith(f.ctx->data_dir + QLatin1Char('/'));
    if (outside) {
        // The neighbour folder is created too, so that a write to it would really succeed and be
        // noticed.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(write_file(target, "keep\n"));
    }
    // A working template is switched on, so that the checks at the end can tell whether a refused
    // name turned it off.
    f.ctx->settings.ftp_tempfile_on = 1;
    f.ctx->settings.ftp_tempfile = f.path(QStringLiteral("page.txt"));
    QVERIFY(write_file(f.ctx->settings.ftp_tempfile, "<p>{a_ip}</p>\r\n"));
    f.ctx->settings.ftp_file = ftp_file;

    const QString error = upload_web_page(*f.ctx);
    if (accepted) {
        QCOMPARE(error, QString());
        // The page has to be found under the very name from the settings, subfolder and Japanese
        // characters included.
        QCOMPARE(read_all(f.data(ftp_file)), QByteArray("<p>203.0.113.45</p>\r\n\r\n"));
        QTRY_VERIFY(QFile::exists(f.data(QStringLiteral("started.txt"))));
        // Ends this row only; what follows concerns refused names.
        return;
    }
    QVERIFY2(error.contains(ftp_file), qPrintable(error));
    // The file outside still has its old content, so it was neither overwritten nor emptied.
    if (outside && QFile::exists(target)) QCOMPARE(read_all(target), QByteArray("keep\n"));
    // Nothing written, nothing started, and the template is not blamed.
    QCOMPARE(QDir(f.ctx->data_dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The subfolder is listed separately, because the listing of the data folder does not go into
    // it.
    QCOMPARE(QDir(f.data(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(f.ctx->settings.ftp_tempfile_on, 1.0);
    QCOMPARE(f.switched_off, 0);
}

// The start script gets an option only where the protocol has a use for it, and the order of the
// options is part of the expected text.
void TestWebUpload::start_script_carries_the_upload_options_data() {
    QTest::addColumn<UploadExtras>("extras");
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QByteArray>("options");
    const QString trusted = QStringLiteral("/d/trusted.pem");
    UploadExtras plain;
    plain.protocol = UploadProtocol::FtpPlain;
    UploadExtras ftps;
    ftps.protocol = UploadProtocol::Ftps;
    // The blank in this path checks that option values are quoted.
    ftps.ca_file = QStringLiteral("/k/my ca.pem");
    UploadExtras sftp;
    sftp.protocol = UploadProtocol::Sftp;
    sftp.port = 2222;
    // The dollar sign has to appear as \$ in the script, or the shell would put the value of a
    // variable x there.
    sftp.key_file = QStringLiteral("/k/id_$x");
    // Default extras add nothing, so the script is the same as one without options.
    QTest::newRow("today's FTP: no options") << UploadExtras() << QString() << QByteArray();
    QTest::newRow("FTPS with a CA file") << ftps << QString() << QByteArray(" --protocol=ftps --ca-file=\"/k/my ca.pem\"");
    // The known_hosts path is not in the extras: it is formed from the data folder /d given as the
    // first argument.
    QTest::newRow("SFTP with a key") << sftp << QString()
                                     << QByteArray(" --protocol=sftp --port=2222 --key-file=\"/k/id_\\$x\" --known-hosts=\"/d/known_hosts\"");
    QTest::newRow("FTP with trusted certificates") << UploadExtras() << trusted
                                                   << QByteArray(" --trusted-certificates=\"/d/trusted.pem\"");
    QTest::newRow("FTPS with a CA file and trusted certificates")
        << ftps << trusted << QByteArray(" --protocol=ftps --ca-file=\"/k/my ca.pem\" --trusted-certificates=\"/d/trusted.pem\"");
    // Certificates are passed in the call but must be left out, since this protocol has no TLS.
    QTest::newRow("plain FTP: no TLS, no certificates") << plain << trusted << QByteArray(" --protocol=ftp-plain");
    QTest::newRow("SFTP: host keys, no certificates")
        << sftp << trusted << QByteArray(" --protocol=sftp --port=2222 --key-file=\"/k/id_\\$x\" --known-hosts=\"/d/known_hosts\"");
}

// Calls start_script directly, so folder, helper and FTP script are fixed texts and the options
// can be compared byte by byte. They stand on the helper's line, before its line end.
void TestWebUpload::start_script_carries_the_upload_options() {
    QFETCH(UploadExtras, extras);
    QFETCH(QString, trusted);
    QFETCH(QByteArray, options);
    QCOMPARE(upload_scripts::start_script(QStringLiteral("/d"), QStringLiteral("/p/adrio-ftp"), QStringLiteral("/d/work.scp"), extras,
                                          trusted),
             QByteArray("cd \"/d\"\n\"/p/adrio-ftp\" -s:\"/d/work.scp\"") + options + '\n');
}

void TestWebUpload::helper_outcome_reaches_the_caller_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("uploaded") << kPassword << true;
    QTest::newRow("wrong password") << QStringLiteral("wrong") << false;
}

// The upload reports twice: the return value tells whether the helper was started, the callback
// later tells how the transfer ended.
void TestWebUpload::helper_outcome_reaches_the_caller() {
    QFETCH(QString, password);
    QFETCH(bool, uploaded);
    UploadFixture f;
    FtpRecorder server;
    QVERIFY(server.start(f.path(QStringLiteral("server")), kUser, kPassword));
    QVERIFY(f.install_real_helper());
    f.use_server(server.port());
    // The server keeps expecting kPassword, so the second row's login is refused.
    f.ctx->settings.ftp_pw = password;
    QList<UploadResult> results;

    // The return value is empty even with the wrong password, because the helper itself starts
    // without trouble.
    QCOMPARE(upload_web_page(*f.ctx, [&results](const UploadResult& result) { results.append(result); }), QString());
    // Waits with the event loop running until the callback has delivered its single result.
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first().uploaded, uploaded);
    // The reported outcome has to agree with what the server really holds.
    QCOMPARE(server.has_stored(QStringLiteral("ip.html")), uploaded);
    // 530 is the FTP reply for a refused login; the reason handed to the caller has to contain it.
    if (!uploaded) QVERIFY2(results.first().reason.contains(QStringLiteral("530")), qPrintable(results.first().reason));
}

// The QCoreApplication made here supplies the event loop that the waiting checks run.
QTEST_GUILESS_MAIN(TestWebUpload)
#include "test_web_upload.moc"
