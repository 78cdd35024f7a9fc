/*
 * Tests where the program keeps its files: in its own folder when that is writable and not marked
 * as installed, otherwise in the user's configuration folder. The first tests call the data_folder
 * functions on temporary folders with made-up environments. The later ones run a copy of the
 * program and look at what it left on disk or wrote to its log. Settings saved beforehand, such as
 * a window_left of 3000 or a service name, show afterwards which folder was read. Where a
 * namespace or a read-only folder cannot be had, the test skips.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include <dirent.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data_folder.h"
#include "core/settings_file.h"
#include "support/program_copy.h"
#include "support/read_only_folder.h"
#include "support/unshare.h"

namespace {

// Starts from an empty environment, so the tester's own HOME and XDG_CONFIG_HOME cannot leak in.
// With xdg_set false the variable is absent, which is not the same as present and empty;
// config_folder_data has a row for both.
QProcessEnvironment environment_of(const QString& home, const QString& xdg_config_home, bool xdg_set = true) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    if (xdg_set) env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg_config_home);
    return env;
}

// Gives the permission bits without the file type, so a folder of mode 0700 compares equal to
// 0700u. A path that cannot be read gives 0, which matches none of the modes expected here.
unsigned mode_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Removes a folder of files by its bytes, where a name that is no text keeps QDir from it.
struct NativeFolderRemoval {
    // Kept as native bytes, because a name that is not valid UTF-8 may not survive the way through
    // QString and back.
    QByteArray path;
    // The files go first, since rmdir accepts an empty folder and nothing else.
    ~NativeFolderRemoval() {
        if (DIR* folder = ::opendir(path.constData())) {
            while (const dirent* entry = ::readdir(folder))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    ::unlink((path + '/' + entry->d_name).constData());
            ::closedir(folder);
        }
        ::rmdir(path.constData());
    }
};

// What `body` writes on standard error.
QByteArray standard_error_of(const std::function<void()>& body) {
    // Redirects descriptor 2 itself, so text is caught whether it is written through stdio,
    // through Qt or by a bare write.
    QTemporaryFile capture;
    if (!capture.open()) return "<no capture file>";
    // Text buffered before the switch belongs to the real standard error; without this flush it
    // would turn up in the capture.
    std::fflush(stderr);
    // Keeps the real standard error open under another number, so that it can be put back after
    // the body.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    body();
    // What the body left in the buffer has to reach the capture before the descriptor is switched
    // back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The descriptor made by dup2 shares its file offset with the capture, which therefore stands
    // behind the last byte written. Reading without going back to 0 would miss the text.
    capture.seek(0);
    return capture.readAll();
}

// The --once query ends by its own deadline at the latest, about 67 s after it started; a wait
// for its end has to outlast that.
constexpr int kOnceQueryEndMs = 3 * kWaitMs;

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// rows for the slot of the same name without that ending, which then runs once per row.
class TestDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void config_folder_data();
    void config_folder();
    void private_folder_made_owner_only();
    void writable_program_folder_is_its_own_data_folder();
    void an_installed_program_folder_is_never_the_data_folder_data();
    void an_installed_program_folder_is_never_the_data_folder();
    void a_config_folder_that_cannot_be_made_is_reported_data();
    void a_config_folder_that_cannot_be_made_is_reported();
    void read_only_program_folder_keeps_files_in_config_folder_data();
    void read_only_program_folder_keeps_files_in_config_folder();
    void once_reads_the_config_folder_and_makes_nothing();
    void without_home_the_account_gives_the_home_folder();
    void a_program_folder_named_in_no_utf8_text_is_its_data_folder();
};

void TestDataFolder::config_folder_data() {
    QTest::addColumn<QProcessEnvironment>("environment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << environment_of("/home/u", "/var/cfg") << "/var/cfg/adrio";
    // The slash must not be doubled: /var/cfg/ and /var/cfg lead to the same folder.
    QTest::newRow("set with a trailing slash") << environment_of("/home/u", "/var/cfg/") << "/var/cfg/adrio";
    QTest::newRow("unset") << environment_of("/home/u", {}, false) << "/home/u/.config/adrio";
    // An empty value counts as unset, and so does the relative one below: both fall back to
    // .config in HOME.
    QTest::newRow("empty") << environment_of("/home/u", "") << "/home/u/.config/adrio";
    QTest::newRow("relative, so ignored") << environment_of("/home/u", "cfg") << "/home/u/.config/adrio";
}

void TestDataFolder::config_folder() {
    QFETCH(QProcessEnvironment, environment);
    QFETCH(QString, expected);
    QCOMPARE(data_folder::config_folder(environment), expected);
}

// Has two levels made at once below an existing folder. Both new ones must be 0700, while the
// folder that was there before keeps its own mode.
void TestDataFolder::private_folder_made_owner_only() {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing"));
    QVERIFY(QDir().mkdir(existing));
    // Set explicitly because the mode mkdir gives depends on the umask. At 0755 the folder differs
    // from 0700, so a change to it would show.
    QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0755) == 0);
    const QString made = existing + QStringLiteral("/made/adrio");

    QVERIFY(data_folder::make_private_folder(made));
    QCOMPARE(mode_of(existing + QStringLiteral("/made")), 0700u);
    QCOMPARE(mode_of(made), 0700u);
    QCOMPARE(mode_of(existing), 0755u);
    // A folder that is already there counts as success, so a caller need not look for it first.
    QVERIFY(data_folder::make_private_folder(made));

    const QString file = dir.filePath(QStringLiteral("file"));
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file at the path itself, or in place of a parent folder, has to give false.
    QVERIFY(!data_folder::make_private_folder(file));
    QVERIFY(!data_folder::make_private_folder(file + QStringLiteral("/adrio")));
}

// The same temporary folder serves as HOME and as XDG_CONFIG_HOME, so a configuration folder made
// by either route would leave something in it. It stays empty: with a writable program folder
// neither function touches it.
void TestDataFolder::writable_program_folder_is_its_own_data_folder() {
    QTemporaryDir program;
    QTemporaryDir config;
    QCOMPARE(data_folder::choose(program.path(), environment_of(config.path(), config.path())), program.path());
    QCOMPARE(data_folder::locate(program.path(), environment_of(config.path(), config.path())), program.path());
    QVERIFY(QDir(config.path()).isEmpty());
}

void TestDataFolder::an_installed_program_folder_is_never_the_data_folder_data() {
    QTest::addColumn<QString>("mark");  // %1 is the program folder, %2 another folder
    QTest::addColumn<bool>("installed");
    QTest::newRow("no mark") << QString() << false;
    QTest::newRow("the folder itself") << "%1\n" << true;
    // The test links link-to-self to ".", so this is a second spelling of the program folder.
    // Comparing the paths as text would take it for another folder.
    QTest::newRow("the folder through a link") << "%1/link-to-self\n" << true;
    // When an installed folder is copied, the mark goes along and still names the place it came
    // from, so the copy does not count as installed.
    QTest::newRow("another folder: a copy") << "%2\n" << false;
    QTest::newRow("a relative path") << "." << false;
    QTest::newRow("a folder that is gone") << "%1/gone\n" << false;
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a mark opened
    // without regard to its type could hang the program at its start.
    QTest::newRow("a mark that is a FIFO") << "fifo" << false;
}

void TestDataFolder::an_installed_program_folder_is_never_the_data_folder() {
    QFETCH(QString, mark);
    QFETCH(bool, installed);
    QTemporaryDir program;
    QTemporaryDir other;
    QTemporaryDir config;
    QVERIFY(::symlink(".", QFile::encodeName(program.filePath(QStringLiteral("link-to-self"))).constData()) == 0);
    const QString mark_path = program.filePath(QLatin1String(data_folder::kInstalledFolderMark));
    // The mark takes three forms: a FIFO, no file at all for the empty row, or a file whose %1 and
    // %2 are replaced by the two temporary paths.
    if (mark == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(mark_path).constData(), 0600) == 0);
    } else if (!mark.isEmpty()) {
        QFile file(mark_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString(mark).replace(QLatin1String("%1"), program.path())
                       .replace(QLatin1String("%2"), other.path())
                       .toUtf8());
    }

    QCOMPARE(data_folder::is_installed_folder(program.path()), installed);
    // Root may write to the installed folder too: it is writable here and still not chosen.
    const QProcessEnvironment env = environment_of(config.path(), config.path());
    // With XDG_CONFIG_HOME at /tmp/c, the row "%1\n" expects /tmp/c/adrio, and the row "%2\n"
    // expects the program folder.
    const QString expected = installed ? data_folder::config_folder(env) : program.path();
    // locate is asked first because choose may make the folder; this way its answer is checked
    // while the configuration folder does not exist yet.
    QCOMPARE(data_folder::locate(program.path(), env), expected);
    QCOMPARE(data_folder::choose(program.path(), env), expected);
}

void TestDataFolder::a_config_folder_that_cannot_be_made_is_reported_data() {
    QTest::addColumn<QString>("config_home");  // below the temporary folder
    QTest::addColumn<bool>("made");
    QTest::newRow("made") << "config" << true;
    // The test puts a plain file at "file", so no user, not even root, can make a folder below it.
    QTest::newRow("below a file") << "file/config" << false;
}

void TestDataFolder::a_config_folder_that_cannot_be_made_is_reported() {
    QFETCH(QString, config_home);
    QFETCH(bool, made);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A program folder nobody can write to, not even root: one that is not there.
    const QString program = dir.filePath(QStringLiteral("no-program"));
    // choose adds "adrio" to XDG_CONFIG_HOME by itself. In the second row the result is
    // file/config/adrio below the temporary folder.
    const QString data = dir.filePath(config_home + QStringLiteral("/adrio"));

    QString chosen;
    const QByteArray errors = standard_error_of(
        [&] { chosen = data_folder::choose(program, environment_of(dir.path(), dir.filePath(config_home))); });
    // The path is the same in both rows: a folder that could not be made is still the one
    // returned, and the failure shows on standard error.
    QCOMPARE(chosen, data);
    QCOMPARE(QFileInfo(data).isDir(), made);
    // Success is silent. A failure gives one message with the path and a reason; the reason is
    // left open here because it is the system's text.
    if (made)
        QCOMPARE(errors, QByteArray());
    else
        QVERIFY2(errors.startsWith("adrio: " + QFile::encodeName(data) + " を作れません: ") && errors.endsWith('\n'),
                 errors.constData());
}

void TestDataFolder::read_only_program_folder_keeps_files_in_config_folder_data() {
    QTest::addColumn<bool>("xdg_set");
    QTest::addColumn<QString>("data_below_home");
    QTest::newRow("XDG_CONFIG_HOME set") << true << "config/adrio";
    QTest::newRow("XDG_CONFIG_HOME unset") << false << ".config/adrio";
}

// Runs the program from a folder it cannot write to. It has to read the settings waiting in the
// configuration folder, put its lock there, and leave its own folder as it was.
void TestDataFolder::read_only_program_folder_keeps_files_in_config_folder() {
    QFETCH(bool, xdg_set);
    QFETCH(QString, data_below_home);
    QTemporaryDir home;
    ProgramCopy copy;
    const QString data = home.filePath(data_below_home);

    // Settings already in the configuration folder are the ones the program reads.
    Settings saved = Settings::defaults();
    // A value to recognise after the run: had the program started from its defaults and saved them
    // here, the 3000 would be gone.
    saved.window_left = 3000;
    QVERIFY(data_folder::make_private_folder(data));
    QVERIFY(settings_file::save_settings(data, saved, {}).isEmpty());

    ReadOnlyFolder read_only(copy.folder());
    if (!read_only.prepare(copy.process, copy.program())) QSKIP(qPrintable(read_only.why_not()));
    copy.env.insert(QStringLiteral("HOME"), home.path());
    // Taken out first, so that the second row runs without the variable whatever the copy's
    // environment held.
    copy.env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    if (xdg_set) copy.env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // The lock appears in the folder the program has chosen, so waiting for it shows both that the
    // program is running and that it chose this folder.
    QVERIFY2(copy.start_until(QDir(data).filePath(QStringLiteral(".adrio.lock"))), copy.process.readAllStandardError());
    QVERIFY(copy.end_by(SIGTERM));
    QCOMPARE(copy.process.exitCode(), 0);

    QCOMPARE(copy.entries(), ProgramCopy::program_entries());
    QCOMPARE(mode_of(data), 0700u);
    Settings settings;
    SharedState state;
    QVERIFY(settings_file::load_settings(data, settings, state));
    QCOMPARE(settings.window_left, 3000.0f);
    QVERIFY(!QFile::exists(QDir(data).filePath(QStringLiteral(".adrio.lock"))));
}

void TestDataFolder::once_reads_the_config_folder_and_makes_nothing() {
    QTemporaryDir home;
    ProgramCopy copy(QProcessEnvironment::systemEnvironment());
    Settings saved = Settings::defaults();
    saved.service_name = QStringLiteral("UGTOP");  // the defaults ask the other page
    const QString data = home.filePath(QStringLiteral("config/adrio"));
    QVERIFY(data_folder::make_private_folder(data));
    QVERIFY(settings_file::save_settings(data, saved, {}).isEmpty());

    for (const QString& config : {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("none"))}) {
        ReadOnlyFolder read_only(copy.folder());
        if (!read_only.prepare(copy.process, copy.program(), {QStringLiteral("--once")}))
            QSKIP(qPrintable(read_only.why_not()));
        if (!read_only.network_cut()) QSKIP("no network namespace here (unshare -rmn): a checker could answer");
        copy.env.insert(QStringLiteral("HOME"), home.path());
        copy.env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // Without a network in its namespace the query fails, and its log names the page it asked.
        QVERIFY(copy.run_to_end(kOnceQueryEndMs));
        const QString log = copy.errors();
        const bool read_saved = config.endsWith(QStringLiteral("config"));
        QVERIFY2(log.contains(QStringLiteral("www.ugtop.com")) == read_saved, qPrintable(log));
    }
    // Reading from a folder that is not there must not make it.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("none"))));
}

void TestDataFolder::without_home_the_account_gives_the_home_folder() {
    const passwd* account = ::getpwuid(::getuid());
    if (account == nullptr || account->pw_dir == nullptr || *account->pw_dir == '\0')
        QSKIP("this user has no home folder in the password database");
    const QString expected = QDir(QFile::decodeName(account->pw_dir)).filePath(QStringLiteral(".config/adrio"));
    // Without HOME in this process either, as under a service manager or `env -i`.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    QProcessEnvironment unset;
    unset.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    const QString without_home = data_folder::config_folder(unset);
    // HOME present but empty has to lead to the account's folder just as an absent HOME does.
    const QString empty_home = data_folder::config_folder(environment_of(QString(), {}, false));
    // Put back before the comparisons: a failing QCOMPARE returns at once, and the tests after
    // this one would run without HOME.
    qputenv("HOME", home);
    QCOMPARE(without_home, QDir::cleanPath(expected));
    QCOMPARE(empty_home, QDir::cleanPath(expected));
}

// The name of a folder copied from elsewhere may be in another encoding: it is still the
// program's folder, whose settings the program reads and writes.
void TestDataFolder::a_program_folder_named_in_no_utf8_text_is_its_data_folder() {
    QTemporaryDir home;
    ProgramCopy copy;
    // The test reaches the folder through a link whose name is text; the program runs from the
    // folder's own name, as the kernel resolves the link.
    const QByteArray native = QFile::encodeName(copy.folder()) + "/\x83\x41\x83h\xff";
    QVERIFY(::mkdir(native.constData(), 0755) == 0);
    // Declared after copy, so it is destroyed first, also when a check returns early. The folder
    // is dealt with by its bytes before copy is destroyed.
    const NativeFolderRemoval removal{native};
    const QString folder = copy.path(QStringLiteral("link"));
    QVERIFY(::symlink(native.constData(), QFile::encodeName(folder).constData()) == 0);
    QVERIFY(ProgramCopy::copy_program_to(folder));
    Settings saved = Settings::defaults();
    saved.window_left = 3000;
    QVERIFY(settings_file::save_settings(folder, saved, {}).isEmpty());

    if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
    copy.process.setProgram(QDir(folder).filePath(QStringLiteral("adrio")));
    QVERIFY(copy.cut_off_network());
    copy.env.insert(QStringLiteral("HOME"), home.path());
    copy.env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    const QString lock = QDir(folder).filePath(QStringLiteral(".adrio.lock"));
    const QString config = home.filePath(QStringLiteral(".config"));
    QVERIFY(copy.launch());
    // Waits for whichever comes first: the lock in the right folder, a configuration folder made
    // instead, or the program's end. Waiting for the lock alone would use up the whole time limit
    // in the two failing cases. The next check tells them apart and shows the log.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) || QFile::exists(config) || copy.process.state() != QProcess::Running,
                             kWaitMs);
    QVERIFY2(QFile::exists(lock), qPrintable(copy.errors()));
    QVERIFY(copy.end_by(SIGTERM));
    QCOMPARE(copy.process.exitCode(), 0);

    Settings settings;
    SharedState state;
    QVERIFY(settings_file::load_settings(folder, settings, state));
    QCOMPARE(settings.window_left, 3000.0f);
    QVERIFY(!QFile::exists(lock));
    QVERIFY(!QFile::exists(config));
}

// The include below brings in the meta-object code; a Q_OBJECT class declared in a .cpp file does
// not link without it.
QTEST_MAIN(TestDataFolder)
#include "test_data_folder.moc"
