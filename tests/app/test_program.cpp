/*
 * Runs copies of the built program as child processes, each in its own folder, and checks what
 * they show and leave behind: window titles, exit code, standard error, settings and lock file.
 * The usual path is to cut a ProgramCopy off from the network, start it, end it by a signal and
 * then read its folder. Where a second instance or a takeover is tested, an AdrioApp may be set up
 * inside this process on the same folder, with endpoints that refuse connections. The network must
 * be cut before the start, and a test skips where the system gives it no namespace or no Xvfb.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "app/adrio_app.h"
#include "core/clock.h"
#include "core/settings_file.h"
#include "support/program_copy.h"
#include "support/reserved_port.h"
#include "support/test_platform.h"
#include "support/unshare.h"
#include "support/xvfb_display.h"

namespace {

// Asks the display again on each call, so that QTRY_VERIFY can poll it until the window has come
// up.
bool shows_window(const XvfbDisplay& display, const QString& title) { return display.window_titles().contains(title); }

const char* const kNoNamespace = "no network namespace here (unshare -rn): the program would ask the checkers";

// Services on 127.0.0.1 that refuse every connection, for a program started in this process.
ServiceEndpoints refusing_endpoints() {
    // Static, so that the reservation lives until the process ends and not just until this
    // function returns. Every call hands out the same port.
    static const ReservedPort refusing;
    ServiceEndpoints e;
    e.ugtop_host = QStringLiteral("127.0.0.1");
    e.shindan_host = QStringLiteral("127.0.0.1");
    e.port = refusing.port();
    return e;
}

// What a folder holds, but for the history that a running program adds to whenever an attempt ends.
QStringList entries_but_history(const ProgramCopy& copy) {
    QStringList entries = copy.entries();
    // By prefix, because SQLite may put files such as history.sqlite3-journal or
    // history.sqlite3-wal beside the database, and these come and go while the program runs.
    entries.removeIf([](const QString& name) { return name.startsWith(QLatin1String("history.sqlite3")); });
    return entries;
}

}  // namespace

// Each test makes a ProgramCopy of its own, so none depends on what another left in a folder. A
// slot ending in _data fills the table for the slot of the same name, which Qt Test then runs once
// per row.
class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_failed_cycle_is_saved_on_a_signal_data();
    void a_failed_cycle_is_saved_on_a_signal();
    void unwritable_settings_reported_on_stderr();
    void carries_no_mail_library_until_a_mail_goes_out();
    void a_full_disk_keeps_the_settings_and_says_so();
    void second_instance_refused_beside_running_program();
    void a_refused_instance_ends_at_once_on_a_signal_data();
    void a_refused_instance_ends_at_once_on_a_signal();
    void lock_of_a_killed_program_is_taken_over();
    void an_unreadable_lock_does_not_keep_the_program_from_starting_data();
    void an_unreadable_lock_does_not_keep_the_program_from_starting();
};

void TestProgram::a_failed_cycle_is_saved_on_a_signal_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
}

void TestProgram::a_failed_cycle_is_saved_on_a_signal() {
    XvfbDisplay display;
    if (!display.start()) QSKIP("Xvfb is not available");
    QFETCH(int, signal_number);
    ProgramCopy f;
    // The display has to be in the environment before the start, as a running process cannot be
    // given another one.
    display.apply_to(f.env);
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    QVERIFY(f.start());
    // Without a network the default service cannot be reached: after five attempts the cycle
    // fails, as the window's title says, and the service switches.
    QTRY_VERIFY(shows_window(display, QStringLiteral("取得エラー - アドリオ")));
    // Nothing is saved yet, so the settings loaded below were written when the signal ended the
    // program, not by the failed cycle.
    QVERIFY(!QFile::exists(f.path(settings_file::kFirstFileName)));

    QVERIFY(f.end_by(signal_number));
    // A signal left to its default action would kill the process and show as CrashExit. NormalExit
    // means the program caught it and left by itself.
    QCOMPARE(f.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(f.process.exitCode(), 0);
    Settings settings;
    SharedState state;
    QVERIFY(settings_file::load_settings(f.folder(), settings, state));
    QCOMPARE(settings.service_name, QStringLiteral("UGTOP"));
    // No checker could be reached, so this is not an address that one of them reported.
    QCOMPARE(state.last_ip, QStringLiteral("127.0.0.1"));
    // Only the shape is checked, as the program runs on the real time: (24-12-2030 / 08:05:09)
    // would match, and nothing may stand before or after the brackets.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\(\\d\\d-\\d\\d-\\d{4} / \\d\\d:\\d\\d:\\d\\d\\)$"))
                 .match(state.last_time)
                 .hasMatch(),
             qPrintable(state.last_time));
    QCOMPARE(settings.window_left, 2085.0f);
    QCOMPARE(settings.window_top, 1215.0f);
}

void TestProgram::unwritable_settings_reported_on_stderr() {
    ProgramCopy f;
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    // A folder under the settings file's name makes the save fail even for a user mapped to root,
    // whom missing write permission would not stop.
    QVERIFY(QDir(f.folder()).mkdir(settings_file::kFirstFileName));
    QVERIFY(f.start());
    QVERIFY(f.end_by(SIGTERM));
    // The program starts in spite of the folder; only the save at the end fails, and that turns
    // the exit code from 0 to 1.
    QCOMPARE(f.process.exitCode(), 1);
    const QString errors = QString::fromUtf8(f.process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("設定ファイルを保存出来ませんでした")), qPrintable(errors));
}

void TestProgram::carries_no_mail_library_until_a_mail_goes_out() {
    ProgramCopy f;
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    QVERIFY(f.start());
    // The maps list names each file mapped into the process, shared libraries included, whether
    // linked or loaded later. It must be read while the program is still running.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(f.process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(!mapped.contains("libcurl"));
    // Nor Qt Network, ever: the program speaks to the network on the system's calls.
    QVERIFY(!mapped.contains("libQt6Network"));
    QVERIFY(f.end_by(SIGTERM));
}

void TestProgram::a_full_disk_keeps_the_settings_and_says_so() {
    // -r maps the user to root in a new user namespace, which permits the mounts; -m keeps them
    // from the rest of the system, and -n takes the network away.
    if (!unshare_works({QStringLiteral("-rmn")})) QSKIP("no mount namespace here (unshare -rmn)");
    QTemporaryDir disk;
    Settings saved = Settings::defaults();
    saved.mail_to = QStringLiteral("a@example.jp");
    saved.ftp_pw = QStringLiteral("secret");
    QCOMPARE(settings_file::save_settings(disk.path(), saved, SharedState()), QString());
    // What the two files hold before the run, made from the same values as the save above; the
    // copies brought back at the end are compared with these bytes.
    const QByteArray first = settings_file::first_file_bytes(saved, SharedState());
    const QByteArray second = settings_file::second_file_bytes(saved);

    // The program runs from a small disk of its own, which is filled once the program is up.
    ProgramCopy f;
    // The settings are copied out first, because the tmpfs mounted on the folder hides what was
    // there. It is sized to the program plus 1048576 bytes, so 1 MiB is free until the filler
    // takes it. The lock file shows that the program is up, and the disk must be full before TERM,
    // which sets off the save. With set +e the script survives the program's failing status and
    // writes it to a file. The kept copies are taken inside, as the tmpfs goes away with its
    // namespace.
    const QString script = QStringLiteral(R"(
        set -e
        mount --bind /dev/null /etc/resolv.conf
        cp "$ADRIO_DISK/vadiz2.ini" "$ADRIO_DISK/vadiz2.in2" "$ADRIO_OUT/"
        program_size=$(du -sb "$ADRIO_OUT/adrio" "$ADRIO_OUT/adrio-window" "$ADRIO_OUT/plugins" | awk '{ total += $1 } END { print total }')
        mount -t tmpfs -o size=$(( program_size + 1048576 )) tmpfs "$ADRIO_DISK"
        cp -r "$ADRIO_OUT/adrio" "$ADRIO_OUT/adrio-window" "$ADRIO_OUT/plugins" "$ADRIO_OUT/vadiz2.ini" "$ADRIO_OUT/vadiz2.in2" "$ADRIO_DISK/"
        "$ADRIO_DISK/adrio" 2> "$ADRIO_OUT/stderr" & pid=$!
        while [ ! -e "$ADRIO_DISK/.adrio.lock" ]; do sleep 0.05; done
        cat /dev/zero > "$ADRIO_DISK/filler" 2>/dev/null || true
        kill -TERM $pid
        set +e; wait $pid; echo $? > "$ADRIO_OUT/exit"
        cp "$ADRIO_DISK/vadiz2.ini" "$ADRIO_OUT/kept.ini"; cp "$ADRIO_DISK/vadiz2.in2" "$ADRIO_OUT/kept.in2"
    )");
    f.env.insert(QStringLiteral("ADRIO_DISK"), disk.path());
    f.env.insert(QStringLiteral("ADRIO_OUT"), f.folder());
    f.process.setProcessEnvironment(f.env);
    f.process.start(QStringLiteral("unshare"), {QStringLiteral("-rmn"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    QVERIFY(f.process.waitForFinished(kWaitMs));
    // This is the script's own exit code; the program's is in the file named exit.
    QCOMPARE(f.process.exitCode(), 0);

    // The marker lets a failed comparison tell a file that is missing from one that is empty.
    const auto read = [&](const char* name) {
        QFile file(f.path(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    QCOMPARE(read("exit").trimmed(), QByteArray("1"));
    QVERIFY2(QString::fromUtf8(read("stderr")).contains(QStringLiteral("設定ファイルを保存出来ませんでした")),
             read("stderr").constData());
    // Byte for byte as before the run: a save that truncated the files in place would have left
    // them short or empty on the full disk.
    QCOMPARE(read("kept.ini"), first);
    QCOMPARE(read("kept.in2"), second);
}

void TestProgram::second_instance_refused_beside_running_program() {
    ProgramCopy f;
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    QVERIFY(f.start());
    // Taken once the program is up, so its lock file is among the names, and a refused instance
    // that removed the lock would be noticed.
    const QStringList before = entries_but_history(f);

    ManualClock clock;
    TestPlatform platform;
    // Runs in this process on the running copy's folder, so that its message box lands in
    // platform.boxes, where it can be counted and read.
    AdrioApp second(f.folder(), platform, clock, refusing_endpoints());
    QVERIFY(!second.start());
    QCOMPARE(platform.boxes.size(), 1);
    QCOMPARE(platform.boxes[0].text, QStringLiteral("二重起動は出来ません。"));
    QCOMPARE(entries_but_history(f), before);
    QCOMPARE(f.process.state(), QProcess::Running);
    QVERIFY(f.end_by(SIGTERM));
    QCOMPARE(f.process.exitCode(), 0);
}

void TestProgram::a_refused_instance_ends_at_once_on_a_signal_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestProgram::a_refused_instance_ends_at_once_on_a_signal() {
    XvfbDisplay display;
    if (!display.start()) QSKIP("Xvfb is not available");
    QFETCH(int, signal_number);
    ProgramCopy first;
    if (!first.cut_off_network()) QSKIP(kNoNamespace);
    // The first copy is not pointed at this display, so the window waited for below belongs to the
    // second one.
    QVERIFY(first.start());
    const QStringList before = entries_but_history(first);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    display.apply_to(env);
    second.setProcessEnvironment(env);
    // The second process runs the first copy's own program file, so that both meet at the same
    // lock.
    const QStringList command = offline_command(first.program(), {});
    second.start(command.first(), command.mid(1));
    QVERIFY(second.waitForStarted());
    // Its box, titled with the product name, waits for an answer that never comes.
    QTRY_VERIFY(shows_window(display, QStringLiteral("アドリオ")));
    ::kill(static_cast<pid_t>(second.processId()), signal_number);
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // A refused start ends with 1, unlike the 0 of a running program ended by the same signal.
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(entries_but_history(first), before);
    QCOMPARE(first.process.state(), QProcess::Running);
}

void TestProgram::lock_of_a_killed_program_is_taken_over() {
    ProgramCopy f;
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    QVERIFY(f.start());
    // This sends SIGKILL, which no program can catch, so the lock file stays behind.
    f.process.kill();
    // Waiting also reaps the child. Until then its process id would still exist as a zombie and
    // could pass for a living owner.
    QVERIFY(f.process.waitForFinished());
    QVERIFY(QFile::exists(f.lock_path()));

    ManualClock clock;
    TestPlatform platform;
    AdrioApp app(f.folder(), platform, clock, refusing_endpoints());
    QVERIFY(app.start());
    QVERIFY(platform.boxes.isEmpty());
    app.shutdown(AdrioApp::EndCause::Signal);
}

void TestProgram::an_unreadable_lock_does_not_keep_the_program_from_starting_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty, as a power cut right after creating it leaves it") << QByteArray();
    QTest::newRow("not a lock's content") << QByteArray("\x01\x02garbage\n");
}

void TestProgram::an_unreadable_lock_does_not_keep_the_program_from_starting() {
    QFETCH(QByteArray, content);
    ProgramCopy f;
    if (!f.cut_off_network()) QSKIP(kNoNamespace);
    QFile lock(f.lock_path());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    // Closing flushes the content to the file before the program is launched.
    lock.close();

    // The lock file exists before the program does, so its presence says nothing about the start;
    // the content polled for below does.
    QVERIFY(f.launch());
    // The program has taken the lock when the file names it as the owner.
    const QByteArray owner = QByteArray::number(f.process.processId()) + '\n';
    const auto lock_names_the_program = [&] {
        QFile taken(f.lock_path());
        return taken.open(QIODevice::ReadOnly) && taken.readAll().startsWith(owner);
    };
    QTRY_VERIFY(lock_names_the_program());
    QVERIFY(f.end_by(SIGTERM));
    QCOMPARE(f.process.exitCode(), 0);
    QVERIFY(QFile::exists(f.path(settings_file::kFirstFileName)));
}

QTEST_MAIN(TestProgram)
#include "test_program.moc"
