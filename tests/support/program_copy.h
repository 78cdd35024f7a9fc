#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built program (the command line, the window's program, the history plugin), copied into a folder of its own and run as a process with `env`;
// killed at the end of the test if it still runs. ReadOnlyFolder or cut_off_network() may
// wrap the command before it is launched.
struct ProgramCopy {
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment env;

    explicit ProgramCopy(QProcessEnvironment environment = offscreen_environment());
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // The program's files into `folder`, as the build has them.
    static bool copy_program_to(const QString& folder);
    // This test's environment, with the program's windows drawn offscreen.
    static QProcessEnvironment offscreen_environment();

    QString folder() const { return dir.path(); }
    QString program() const { return path(QStringLiteral("adrio")); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString lock_path() const { return path(QStringLiteral(".adrio.lock")); }
    // Every name in the folder, hidden ones too, sorted.
    QStringList entries() const;
    // entries() of the folder as it was copied.
    static QStringList program_entries() {
        return {QStringLiteral("adrio"), QStringLiteral("adrio-window"), QStringLiteral("plugins")};
    }

    // Runs the program cut off from every network (see offline_command), where no checker page
    // can be reached whatever this machine's network and host names are. False when this
    // machine can make no namespace for it.
    [[nodiscard]] bool cut_off_network();

    // Started with `env`.
    bool launch();
    // Started and past its single-instance check.
    bool start() { return start_until(lock_path()); }
    // Started, and `file` has appeared while it runs.
    bool start_until(const QString& file);
    // Started and ended normally, while this test's own servers go on answering.
    bool run_to_end(int within_ms);
    bool run(const QStringList& arguments);
    bool end_by(int signal_number);

    QString output() { return QString::fromLocal8Bit(process.readAllStandardOutput()); }
    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }
};
