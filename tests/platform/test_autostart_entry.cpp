/*
 * Tests the desktop entry that starts the program at login, first as text and then as a file. The
 * expected text is compared byte for byte, and a real launcher, gio, then has to start a script
 * from a folder whose name is full of special characters. Further tests cover creating and
 * replacing the file, failed writes and the choice of the configuration folder. write() reports
 * through its return value: an empty string is success, anything else is the reason for the
 * failure.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/autostart_entry.h"

namespace {

// A folder name that a launcher would misread unless the entry quotes it: blanks, both
// quotes, a command substitution in both spellings, field codes and a backslash.
const QString kHostileName = QStringLiteral("my apps \"q\" 'a' $(touch x) `touch y` $HOME \\z");

// A missing file reads as empty text, which lets a test poll for a file that does not exist yet.
QString read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// A script that writes its own path and its number of arguments where the test says.
QString make_script(const QString& folder) {
    // QVERIFY returns from its function without a value and cannot be used in a helper that
    // returns a string, so a failed setup aborts the run.
    if (!QDir().mkpath(folder)) qFatal("could not make the script folder");
    const QString path = QDir(folder).filePath(QStringLiteral("adrio"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("could not write the script");
    // Started as intended, the script writes its path and then "0". A path split at a blank or an
    // expanded field code would change one of the two lines.
    file.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$#\" > \"$ADRIO_MARKER\"\n");
    // Closing writes out the buffered text and ends the write access; the system can refuse to
    // execute a file still open for writing.
    file.close();
    // The execute bit is needed for the launch, and a newly created file does not have it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

class TestAutostartEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a raw program path with the Exec value exactly as it stands in the file,
    // after both layers of escaping.
    void exec_values_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "/opt/adrio/adrio" << "\"/opt/adrio/adrio\"";
        // Quoting doubles the backslash of \z and escapes ", $ and `; the file's own escapes
        // then double every backslash once more.
        QTest::newRow("reserved characters") << "/home/u/a \"b\" $c `d` \\e/adrio"
                                             << "\"/home/u/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e/adrio\"";
        // Here the path is an argument and not the command. Once both escape layers are undone,
        // the shell runs exec "$0", and $0 is the argument after the script, with %% turned back
        // into %. So /home/u/100%/adrio starts, with no arguments.
        QTest::newRow("percent sign") << "/home/u/100%/adrio"
                                      << "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/home/u/100%%/adrio\"";
        // An entry is read line by line, so the break is written as a backslash and an n, and the
        // value stays on one line.
        QTest::newRow("line break") << "/home/u/a\nb/adrio" << "\"/home/u/a\\nb/adrio\"";
    }
    void exec_values() {
        QFETCH(QString, program);
        QFETCH(QString, written);
        // Needed for the constructor alone: contents() is compared without writing the entry.
        QTemporaryDir config;
        const AutostartEntry entry(program, config.path());
        QString path = program;
        // TryExec takes the file's string escapes but neither quotes nor doubled percent signs.
        // Backslashes go first; in the other order, the one from a line break's \n would be
        // doubled as well.
        path.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
        QCOMPARE(entry.contents(), QStringLiteral("[Desktop Entry]\nType=Application\nName=アドリオ\nTryExec=") + path +
                                       QStringLiteral("\nExec=") + written +
                                       QStringLiteral("\nIcon=adrio\nX-GNOME-Autostart-enabled=true\n"));
    }

    void a_launcher_starts_exactly_the_program_data() {
        QTest::addColumn<QString>("folder_name");
        QTest::newRow("quotes, blanks, dollars, backslash") << kHostileName;
        // Adds a lone percent sign and two field codes, which a launcher would replace with files
        // or drop if they were not escaped.
        QTest::newRow("field codes too") << kHostileName + QStringLiteral(" 100% %u %%f");
    }
    // The launcher reads TryExec too: an entry whose TryExec it cannot find is not started.
    void a_launcher_starts_exactly_the_program() {
        QFETCH(QString, folder_name);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) QSKIP("gio (Debian package libglib2.0-bin) is not installed");
        QTemporaryDir work;
        const QString program = make_script(work.filePath(folder_name));
        const AutostartEntry entry(program, work.filePath(QStringLiteral("config")));
        // The script already exists at this point, so the launcher can find the program that
        // TryExec names.
        QCOMPARE(entry.write(), QString());

        const QString marker = work.filePath(QStringLiteral("ran"));
        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inherited through gio by the script, which thus learns where to write without being
        // given an argument.
        env.insert(QStringLiteral("ADRIO_MARKER"), marker);
        launcher.setProcessEnvironment(env);
        // If the name's "touch x" were ever run, its file would appear in this folder, where the
        // listing below would show it.
        launcher.setWorkingDirectory(work.path());
        launcher.start(gio, {QStringLiteral("launch"), entry.path()});
        QVERIFY(launcher.waitForFinished(30000));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());

        // gio may return before the script has run. The shell creates the marker empty before it
        // writes, so the test waits for the final line break and not just for the file.
        QTRY_VERIFY(read_all(marker).endsWith(u'\n'));
        QCOMPARE(read_all(marker), program + QStringLiteral("\n0\n"));
        // Nothing of the folder name ran: no file appeared beside what the test made.
        QDir listing(work.path());
        // Sorted by name, hence the fixed order: the configuration folder, the script's folder,
        // the marker.
        QCOMPARE(listing.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("config"), folder_name, QStringLiteral("ran")}));
        QCOMPARE(QDir(QFileInfo(program).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("adrio")});
    }

    void registering_makes_the_folders_and_replaces_the_entry() {
        QTemporaryDir work;
        // Neither home nor .config exists yet, so write() has to create three levels, the
        // autostart folder included.
        const QString config = work.filePath(QStringLiteral("home/.config"));
        const AutostartEntry entry(QStringLiteral("/opt/adrio/adrio"), config);
        QCOMPARE(entry.path(), config + QStringLiteral("/autostart/アドリオ.desktop"));
        QCOMPARE(entry.write(), QString());
        const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Qt also reports the current user's rights in separate User bits. With these masked out,
        // equality means full access for the owner and none for group or others.
        for (const QString& made : {work.filePath(QStringLiteral("home")), config, entry.folder()})
            QCOMPARE(QFileInfo(made).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     owner_only);

        // Longer than the new entry on purpose: overwriting without shortening would leave a tail,
        // which the comparison of the whole text would catch.
        QFile old(entry.path());
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("[Desktop Entry]\nExec=/somewhere/else\nName=old and longer than the new one\n"
                  "......................................................................\n"
                  "......................................................................\n");
        old.close();
        QCOMPARE(entry.write(), QString());
        // The listing includes hidden files, so a temporary file left behind by the replacement
        // would be noticed.
        QCOMPARE(QDir(entry.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{AutostartEntry::kFileName});
        QCOMPARE(read_all(entry.path()), entry.contents());
    }

    void an_entry_that_cannot_be_written_says_why() {
        QTemporaryDir work;
        // The configuration folder's place is taken by a file.
        QFile blocker(work.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const AutostartEntry entry(QStringLiteral("/opt/adrio/adrio"), blocker.fileName());
        const QString error = entry.write();
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QStringLiteral("config")), qPrintable(error));
        // The file in the way must still be there, and still empty.
        QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);

        // The entry's own place is taken by a folder.
        const AutostartEntry second(QStringLiteral("/opt/adrio/adrio"), work.filePath(QStringLiteral("other")));
        // Creates a folder under the very name of the entry file, so the parent folders are fine
        // and the last step is what has to fail.
        QVERIFY(QDir().mkpath(second.path()));
        QVERIFY(!second.write().isEmpty());
        QVERIFY(QFileInfo(second.path()).isDir());
    }

    void configuration_folder_data() {
        QTest::addColumn<QByteArray>("xdg_config_home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/srv/cfg") << "/srv/cfg";
        // A null byte array stands for an unset variable; the test tells it apart with isNull().
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.config";
        QTest::newRow("relative, so ignored") << QByteArray("cfg") << QDir::homePath() + "/.config";
    }
    void configuration_folder() {
        QFETCH(QByteArray, xdg_config_home);
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // qgetenv() gives empty bytes for an unset as well as for an empty variable, so this flag
        // is needed to restore the right one.
        const bool was_set = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        if (xdg_config_home.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg_config_home);
        const QString folder = AutostartEntry::default_config_dir();
        // Restored before the comparison, because a failing QTEST returns at once and would leave
        // the changed variable to later tests.
        if (was_set)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QTEST(folder, "folder");
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "test_autostart_entry.moc"
