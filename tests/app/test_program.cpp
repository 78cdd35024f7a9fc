#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include "app/adrio_app.h"
#include "core/clock.h"
#include "core/settings_file.h"
#include "support/test_platform.h"

namespace {

// The built program, copied alone into a folder of its own, run offscreen.
struct ProgramFixture {
    QTemporaryDir dir;
    QProcess process;

    ProgramFixture() {
        const QString program = dir.filePath(QStringLiteral("adrio"));
        if (!QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio"), program)) qFatal("could not copy the program");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setWorkingDirectory(dir.path());
    }
    ~ProgramFixture() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString lock_path() const { return path(QStringLiteral(".adrio.lock")); }

    // Runs the program in a network namespace of its own, where no checker page can be
    // reached whatever this machine's network and host names are. Needs unshare(1) and user
    // namespaces (or root); without them the program runs on this machine's network.
    void cut_off_network() {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
        if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            qWarning("unshare -rn is not available: the program uses this machine's network");
            return;
        }
        process.setArguments({QStringLiteral("-rn"), process.program()});
        process.setProgram(QStringLiteral("unshare"));
    }

    // Started and past its single-instance check.
    bool start() {
        process.start();
        if (!process.waitForStarted()) return false;
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(lock_path()) && !deadline.hasExpired()) QTest::qWait(20);
        return QFile::exists(lock_path());
    }
    void terminate() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
    }
};

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runs_without_settings_and_saves_on_sigterm();
    void unwritable_settings_reported_on_stderr();
    void second_instance_refused_beside_running_program();
    void lock_of_a_killed_program_is_taken_over();
};

void TestProgram::runs_without_settings_and_saves_on_sigterm() {
    ProgramFixture f;
    f.cut_off_network();
    QVERIFY(f.start());
    // Without a network the default service cannot be reached. Five attempts at 500 ms with
    // 100 ms between them take about three seconds; then the cycle fails and the service
    // switches. Nothing outside the program shows that moment, so the test gives it ample time.
    QTest::qWait(8000);
    QCOMPARE(f.process.state(), QProcess::Running);
    QVERIFY(!QFile::exists(f.path(settings_file::kFirstFileName)));

    f.terminate();
    QCOMPARE(f.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(f.process.exitCode(), 0);
    QVERIFY(QFile::exists(f.path(settings_file::kFirstFileName)));
    QVERIFY(QFile::exists(f.path(settings_file::kSecondFileName)));
    Settings settings;
    SharedState state;
    QVERIFY(settings_file::load_settings(f.dir.path(), settings, state));
    QCOMPARE(settings.service_name, QStringLiteral("UGTOP"));
    QCOMPARE(state.last_ip, QStringLiteral("127.0.0.1"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\(\\d\\d-\\d\\d-\\d{4} / \\d\\d:\\d\\d:\\d\\d\\)$"))
                 .match(state.last_time)
                 .hasMatch(),
             qPrintable(state.last_time));
    QCOMPARE(settings.window_left, 2085.0f);
    QCOMPARE(settings.window_top, 1215.0f);
}

void TestProgram::unwritable_settings_reported_on_stderr() {
    ProgramFixture f;
    QVERIFY(QDir(f.dir.path()).mkdir(settings_file::kFirstFileName));
    QVERIFY(f.start());
    f.terminate();
    QCOMPARE(f.process.exitCode(), 1);
    const QString errors = QString::fromUtf8(f.process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("設定ファイルを保存出来ませんでした")), qPrintable(errors));
}

void TestProgram::second_instance_refused_beside_running_program() {
    ProgramFixture f;
    QVERIFY(f.start());
    const QStringList before = QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    ManualClock clock;
    TestPlatform platform;
    AdrioApp second(f.dir.path(), platform, clock);
    QVERIFY(!second.start());
    QCOMPARE(platform.boxes.size(), 1);
    QCOMPARE(platform.boxes[0].text, QStringLiteral("二重起動は出来ません。"));
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QCOMPARE(f.process.state(), QProcess::Running);
    f.terminate();
    QCOMPARE(f.process.exitCode(), 0);
}

void TestProgram::lock_of_a_killed_program_is_taken_over() {
    ProgramFixture f;
    QVERIFY(f.start());
    f.process.kill();
    QVERIFY(f.process.waitForFinished());
    QVERIFY(QFile::exists(f.lock_path()));

    ManualClock clock;
    TestPlatform platform;
    AdrioApp app(f.dir.path(), platform, clock);
    QVERIFY(app.start());
    QVERIFY(platform.boxes.isEmpty());
    app.shutdown(AdrioApp::EndCause::Signal);
}

QTEST_MAIN(TestProgram)
#include "test_program.moc"
