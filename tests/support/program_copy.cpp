/*
 * Copies the built program into a temporary folder and drives it there as a child process. Program
 * and folder are set on construction, `env` is applied at launch, and the waiting methods build on
 * launch(). Arguments must be set before cut_off_network(), which wraps them into a new command;
 * run() after it would replace the wrapped arguments.
 */
#include "support/program_copy.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <utility>

#include "support/unshare.h"

ProgramCopy::ProgramCopy(QProcessEnvironment environment) : env(std::move(environment)) {
    if (!copy_program_to(folder())) qFatal("could not copy the program");
    process.setProgram(program());
    process.setWorkingDirectory(folder());
}

ProgramCopy::~ProgramCopy() {
    if (process.state() != QProcess::NotRunning) {
        // The process has to be gone before the members are destroyed, since `dir` then removes
        // the folder it runs in.
        process.kill();
        process.waitForFinished();
    }
}

bool ProgramCopy::copy_program_to(const QString& folder) {
    const QDir to(folder);
    // QFile::copy() does not overwrite and mkdir() fails on an existing folder, so the target must
    // hold none of these names.
    return QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio"), to.filePath(QStringLiteral("adrio"))) &&
           QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-window"), to.filePath(QStringLiteral("adrio-window"))) &&
           to.mkdir(QStringLiteral("plugins")) &&
           QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/plugins/adrio-curl.so"),
                       to.filePath(QStringLiteral("plugins/adrio-curl.so")));
}

QProcessEnvironment ProgramCopy::offscreen_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QStringList ProgramCopy::entries() const {
    return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool ProgramCopy::cut_off_network() {
    const QStringList command = offline_command(process.program(), process.arguments());
    if (command.isEmpty()) return false;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    return true;
}

bool ProgramCopy::launch() {
    process.setProcessEnvironment(env);
    process.start();
    return process.waitForStarted();
}

bool ProgramCopy::start_until(const QString& file) {
    return launch() &&
           QTest::qWaitFor([&] { return QFile::exists(file) || process.state() == QProcess::NotRunning; }, kWaitMs) &&
           QFile::exists(file);
}

bool ProgramCopy::run_to_end(int within_ms) {
    // qWaitFor() keeps this thread's event loop running, which waitForFinished() would not. A
    // nonzero exit code still counts as a normal end; a crash does not.
    return launch() && QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, within_ms) &&
           process.exitStatus() == QProcess::NormalExit;
}

bool ProgramCopy::run(const QStringList& arguments) {
    process.setArguments(arguments);
    return run_to_end(kWaitMs);
}

bool ProgramCopy::end_by(int signal_number) {
    ::kill(static_cast<pid_t>(process.processId()), signal_number);
    return process.waitForFinished(kWaitMs);
}
