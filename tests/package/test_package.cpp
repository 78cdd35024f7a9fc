/*
 * Checks a Debian package end to end: its control fields, its unpacked file tree, its manual pages
 * and metadata, and the program started from it. initTestCase obtains the package and unpacks it
 * once, and the test functions then read the same package path and unpacked tree. External tools
 * go through one blocking helper that folds the exit state and the output into a single result, so
 * a failed check can print what the tool said. The two tests that start the program use QProcess
 * directly, because they must watch it run and then stop it with SIGTERM. Both compare the program
 * folder's listing before and after the run.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>

#include "core/settings_file.h"
#include "support/read_only_folder.h"

namespace {

// ok is true only for a program that started, ended in time, was not killed by a signal and
// returned 0. output holds what it printed in either case, so it can serve as the failure message.
struct Run {
    bool ok = false;
    QString output;
};

// Blocks until the program ends or timeout_ms passes. Standard error is merged into the output, so
// callers that compare the output exactly see a tool's warnings in it as well.
Run run(const QString& program, const QStringList& arguments, int timeout_ms = 240000,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeout_ms);
    const QString output = QString::fromUtf8(process.readAll());
    // finished has to be part of the test: a QProcess that never started still reports NormalExit
    // and exit code 0, so a missing program would otherwise count as a success.
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output};
}

// Hidden names are listed too, so a dot file such as .adrio.lock left in the program folder shows
// up when two listings are compared. Only names are compared, not contents.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The keys of a desktop entry's main group, as launchers read them.
QMap<QString, QString> desktop_entry(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty map; the lookups then return empty strings and
    // the callers' comparisons fail.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QMap<QString, QString> keys;
    bool in_main_group = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Any other group header ends the main group, so a Name or Exec in a later group cannot
        // replace the main one.
        if (line.startsWith(u'[')) in_main_group = line == QStringLiteral("[Desktop Entry]");
        // Splits at the first equals sign, so a value may contain more of them: "Name[ja]=アドリオ"
        // has its sign at index 8 and gives the key "Name[ja]". Lines without a sign (-1) or with
        // nothing before it (0) are passed over.
        const qsizetype equals = line.indexOf(u'=');
        if (in_main_group && equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// The package's control field, empty when it has none.
QString control_field(const QString& package, const char* field) {
    const Run read = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QLatin1String(field)});
    return read.ok ? read.output.trimmed() : QString();
}

// Compares whole lines, so the name must be spelled as "locale -a" prints it: "ja_JP.utf8", not
// the "ja_JP.UTF-8" that LANG is given. If the tool fails, the locale simply counts as absent.
bool has_locale(const QString& name) {
    const Run list = run(QStringLiteral("locale"), {QStringLiteral("-a")});
    return list.output.split(u'\n').contains(name);
}

}  // namespace

// The Debian package as a user gets it: built by CPack from this build (or the one named by
// ADRIO_TEST_PACKAGE), unpacked into a fresh root and started from there.
class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void declares_its_run_time_dependencies();
    void lays_out_a_program_folder_with_launcher_menu_entry_and_icons();
    void ships_copyright_changelog_and_manual_pages();
    void metadata_and_menu_entry_validate();
    void starts_from_the_package_with_its_folder_read_only();
    void an_installed_folder_is_never_the_data_folder_even_when_writable();

private:
    // Maps a path below /usr to the unpacked tree: "bin/adrio" becomes usr/bin/adrio under root_.
    QString usr(const QString& path) const { return root_.filePath(QStringLiteral("usr/") + path); }

    // Both folders live as long as the test object, since every test function reads from the tree
    // or the package, and are deleted with it.
    QTemporaryDir work_;
    QTemporaryDir root_;
    QString package_;
};

// Qt Test runs this before the test functions, and a skip or failure here keeps them all from
// running. They can therefore rely on package_ being set and root_ being filled.
void TestPackage::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty()) QSKIP("dpkg-deb is not installed");
    // With a package named in the environment neither cpack nor dpkg-shlibdeps is needed; only
    // dpkg-deb is, for reading and unpacking.
    package_ = qEnvironmentVariable("ADRIO_TEST_PACKAGE");
    if (package_.isEmpty()) {
        if (!QFileInfo(QStringLiteral(ADRIO_CPACK_COMMAND)).isExecutable()) QSKIP("cpack is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            QSKIP("dpkg-shlibdeps (dpkg-dev) is not installed");
        const Run cpack = run(QStringLiteral(ADRIO_CPACK_COMMAND),
                              {QStringLiteral("--config"), QStringLiteral(ADRIO_BUILD_DIR "/CPackConfig.cmake"),
                               QStringLiteral("-B"), work_.path()});
        QVERIFY2(cpack.ok, qPrintable(cpack.output));
        const QStringList debs = QDir(work_.path()).entryList({QStringLiteral("adrio_*.deb")}, QDir::Files);
        // The folder was empty before cpack ran, so the one match is the package just built. With
        // none, first() below would have nothing to return.
        QCOMPARE(debs.size(), 1);
        package_ = work_.filePath(debs.first());
    }
    // Extracts the files alone: no maintainer script runs and nothing is registered with dpkg, so
    // the test needs no root rights.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package_, root_.path()});
    QVERIFY2(unpack.ok, qPrintable(unpack.output));
}

void TestPackage::declares_its_run_time_dependencies() {
    // Splitting at the comma keeps alternatives ("a | b") and version bounds inside their entry,
    // so the exact comparisons below must spell out the whole entry.
    const QStringList depends = control_field(package_, "Depends").split(QStringLiteral(", "));
    // The Japanese face may be any of three, the log's face is one; Qt's X11 platform plugin
    // comes with libqt6gui6; the keyring plugin needs QtKeychain and libsecret; c-ares asks the
    // name servers.
    for (const char* name : {"fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic", "fonts-inconsolata"})
        QVERIFY2(depends.contains(QLatin1String(name)), qPrintable(name + (": " + depends.join(u'/'))));
    // Finds a package by name whatever its version bound. The name must be followed by a blank or
    // the end: "libcurl4" matches "libcurl4 (>= 7.87.0)", but "libcurl" does not.
    const auto depends_on = [&depends](const char* name) {
        return !depends.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(QLatin1String(name)))).isEmpty();
    };
    for (const char* name : {"libqt6gui6", "libqt6widgets6", "libqt6keychain1", "libsecret-1-0", "libc-ares2"})
        QVERIFY2(depends_on(name), qPrintable(name + (": " + depends.join(u'/'))));
    // The program speaks to the network on the system's calls alone.
    QVERIFY2(!depends_on("libqt6network6"), qPrintable(depends.join(u'/')));
    // libcurl once, with the version the program needs, though the helper links it too.
    QCOMPARE(depends.filter(QStringLiteral("libcurl")), QStringList{QStringLiteral("libcurl4 (>= 7.87.0)")});
    // libsqlite3, which the history links, with the version of the newest call it makes.
    QCOMPARE(depends.filter(QStringLiteral("libsqlite3")), QStringList{QStringLiteral("libsqlite3-0 (>= 3.37.0)")});
    // The loader must read the packed relocations.
    QVERIFY2(depends.contains(QStringLiteral("libc6 (>= 2.36)")), qPrintable(depends.join(u',')));
    // removeDuplicates returns how many entries it dropped, and works on a copy because depends is
    // const.
    QCOMPARE(QStringList(depends).removeDuplicates(), 0);
    QCOMPARE(control_field(package_, "Recommends"), QStringLiteral("xdg-utils, ca-certificates"));
    QVERIFY(control_field(package_, "Homepage").startsWith(QLatin1String("https://")));
    // The long description's lines fit 80 columns; a kana or kanji takes two.
    const QStringList description = control_field(package_, "Description").split(u'\n');
    // One line would be the synopsis without a long description. A missing field also ends here,
    // since splitting an empty string gives one empty line.
    QVERIFY(description.size() > 1);
    for (const QString& line : description) {
        qsizetype columns = 0;
        // Every code unit from U+3000 up counts as two: "アドリオ" takes 8 columns, so 40 kana fill a
        // line exactly.
        for (const QChar c : line) columns += c.unicode() >= 0x3000 ? 2 : 1;
        QVERIFY2(columns <= 80, qPrintable(line));
    }
}

void TestPackage::lays_out_a_program_folder_with_launcher_menu_entry_and_icons() {
    const QFileInfo launcher(usr(QStringLiteral("bin/adrio")));
    QVERIFY(launcher.isSymLink());
    // Relative, so that it leads to the program wherever the tree is unpacked.
    QVERIFY(std::filesystem::read_symlink(QFile::encodeName(launcher.filePath()).toStdString()).is_relative());
    // Both sides are resolved fully, because the temporary folder's own path may contain symbolic
    // links.
    QCOMPARE(launcher.canonicalFilePath(), QFileInfo(usr(QStringLiteral("lib/adrio/adrio"))).canonicalFilePath());
    QVERIFY(QFileInfo(usr(QStringLiteral("lib/adrio/adrio-ftp"))).isExecutable());
    QVERIFY(QFileInfo(usr(QStringLiteral("lib/adrio/plugins/adrio-keyring.so"))).isFile());
    QVERIFY(QFileInfo(usr(QStringLiteral("lib/adrio/adrio-window"))).isExecutable());
    // Every help document of the build's program folder lies beside the installed program.
    for (const QString& doc : QDir(QStringLiteral(ADRIO_PROGRAM_DIR)).entryList({QStringLiteral("*.htm")}, QDir::Files))
        QVERIFY2(QFile::exists(usr(QStringLiteral("lib/adrio/") + doc)), qPrintable(doc));

    const auto entry = desktop_entry(usr(QStringLiteral("share/applications/jp.example.adrio.desktop")));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Adrio"));
    QCOMPARE(entry.value(QStringLiteral("Name[ja]")), QStringLiteral("アドリオ"));
    // Launchers hide the entry once the launcher it names is gone.
    QCOMPARE(entry.value(QStringLiteral("TryExec")), launcher.fileName());
    QCOMPARE(entry.value(QStringLiteral("Exec")), launcher.fileName());
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Network;"));
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment[ja]")).isEmpty());
    // The icon is named without folder or extension, and the name is put into the icon theme's
    // paths below. An empty or misspelled Icon therefore fails as a missing image.
    const QString icon = entry.value(QStringLiteral("Icon"));
    for (const QString& size : {QStringLiteral("16x16"), QStringLiteral("48x48"), QStringLiteral("128x128")})
        QVERIFY2(QFile::exists(usr(QStringLiteral("share/icons/hicolor/%1/apps/%2.png").arg(size, icon))), qPrintable(size));
    QVERIFY(QFile::exists(usr(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
}

void TestPackage::ships_copyright_changelog_and_manual_pages() {
    QFile copyright(usr(QStringLiteral("share/doc/adrio/copyright")));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QString copyright_text = QString::fromUtf8(copyright.readAll());
    QVERIFY(copyright_text.startsWith(
        QLatin1String("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QVERIFY(copyright_text.contains(QStringLiteral("Copyright: 2026 The アドリオ developers\nLicense: Expat\n")));

    const Run changelog = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), usr(QStringLiteral("share/doc/adrio/changelog.gz"))});
    QVERIFY2(changelog.ok, qPrintable(changelog.output));
    // A Debian changelog has its newest entry first, so the top entry must carry this build's
    // version. The bracket closes right after it, so a revision suffix would not match.
    QVERIFY2(changelog.output.startsWith(QStringLiteral("adrio (" ADRIO_VERSION ") ")), qPrintable(changelog.output));

    // man finds both pages in the unpacked tree: English by default, Japanese in a Japanese locale.
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty()) QSKIP("man (man-db) is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL would override LANG, which chooses the page's language below.
    env.remove(QStringLiteral("LC_ALL"));
    // Set without an empty element, MANPATH replaces the usual search path, so a page installed on
    // the machine cannot stand in for the package's.
    env.insert(QStringLiteral("MANPATH"), usr(QStringLiteral("share/man")));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    const Run english = run(QStringLiteral("man"), {QStringLiteral("adrio")}, 240000, env);
    QVERIFY2(english.ok, qPrintable(english.output));
    for (const char* text : {"NAME", "--once [SERVICE]", "--help", "--version", "EXIT STATUS"})
        QVERIFY2(english.output.contains(QLatin1String(text)), text);
    // The English page has been checked by now; the skip leaves out only the Japanese one.
    if (!has_locale(QStringLiteral("ja_JP.utf8"))) QSKIP("the locale ja_JP.UTF-8 is not available");
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    const Run japanese = run(QStringLiteral("man"), {QStringLiteral("adrio")}, 240000, env);
    QVERIFY2(japanese.ok, qPrintable(japanese.output));
    for (const QString& text : {QStringLiteral("名前"), QStringLiteral("--once [接続先]"), QStringLiteral("終了コード")})
        QVERIFY2(japanese.output.contains(text), qPrintable(text));
}

void TestPackage::metadata_and_menu_entry_validate() {
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        QSKIP("appstreamcli (appstream) is not installed");
    // The tree check reads the metadata together with the menu entry and the icons it names.
    const Run validate = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), usr(QString())});
    QVERIFY2(validate.ok, qPrintable(validate.output));
    // Returns instead of skipping, so the tree check that has already succeeded is reported as a
    // pass.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) return;
    const Run desktop = run(QStringLiteral("desktop-file-validate"),
                            {usr(QStringLiteral("share/applications/jp.example.adrio.desktop"))});
    // A warning need not change the validator's exit code, so its output is searched as well.
    QVERIFY2(desktop.ok && !desktop.output.contains(QLatin1String("error:")) &&
                 !desktop.output.contains(QLatin1String("warning:")),
             qPrintable(desktop.output));
}

void TestPackage::starts_from_the_package_with_its_folder_read_only() {
    const QString program_dir = usr(QStringLiteral("lib/adrio"));
    // Listed before the program starts, as the reference for the comparison at the end.
    const QStringList shipped = entries(program_dir);
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("config/adrio"));

    // Declared after home, so on an early return the process is destroyed, and killed if still
    // running, before its home folder is deleted.
    QProcess process;
    ReadOnlyFolder read_only(program_dir);
    // Must come before start(), which is called without arguments and so runs the program already
    // set on the process.
    if (!read_only.prepare(process, usr(QStringLiteral("bin/adrio")))) QSKIP(qPrintable(read_only.why_not()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    // Sends the configuration to a folder of the test's own; data above is the path expected from
    // it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.start();
    QVERIFY(process.waitForStarted());
    // The lock file is the sign that the program has reached its data folder. The wait also ends
    // when the process dies or time runs out, and the check after it then shows the program's
    // error output.
    const QString lock = QDir(data).filePath(QStringLiteral(".adrio.lock"));
    QDeadlineTimer deadline(kWaitMs);
    while (!QFile::exists(lock) && process.state() == QProcess::Running && !deadline.hasExpired()) QTest::qWait(20);
    QVERIFY2(QFile::exists(lock), process.readAllStandardError());

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(kWaitMs));
    // A process that SIGTERM simply killed would report CrashExit; a normal exit with code 0 means
    // the program handled the signal and shut down itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFile::exists(QDir(data).filePath(settings_file::kFirstFileName)));
    QVERIFY(QFile::exists(QDir(data).filePath(settings_file::kSecondFileName)));
    QCOMPARE(entries(program_dir), shipped);
}

// Root can write to /usr/lib/adrio; the program still keeps root's files in root's own folder.
// The package marks its folder as installed at /usr/lib/adrio, and an installation under any
// prefix marks its own: there a writable installed folder is left as it was installed.
void TestPackage::an_installed_folder_is_never_the_data_folder_even_when_writable() {
    QFile package_mark(usr(QStringLiteral("lib/adrio/installed-folder")));
    QVERIFY(package_mark.open(QIODevice::ReadOnly));
    // The mark names the final place, not the temporary root. The start below therefore uses an
    // installation made under a prefix of its own.
    QCOMPARE(package_mark.readAll(), QByteArray("/usr/lib/adrio\n"));

    QTemporaryDir prefix;
    const Run install = run(QStringLiteral(ADRIO_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(ADRIO_BUILD_DIR), QStringLiteral("--prefix"),
                             prefix.path()});
    QVERIFY2(install.ok, qPrintable(install.output));
    const QString program_dir = prefix.filePath(QStringLiteral("lib/adrio"));
    // Without write access an unchanged folder would prove nothing about the program's choice.
    QVERIFY(QFileInfo(program_dir).isWritable());
    const QStringList installed = entries(program_dir);
    QVERIFY(installed.contains(QStringLiteral("installed-folder")));

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral(".config/adrio"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    // With the variable unset the configuration belongs in .config under HOME, where data above
    // expects it.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    process.setProcessEnvironment(env);
    process.start(prefix.filePath(QStringLiteral("bin/adrio")), {});
    QVERIFY(process.waitForStarted());
    const QString lock = QDir(data).filePath(QStringLiteral(".adrio.lock"));
    // Also satisfied once the process has ended, so a failed start is reported at once by the next
    // check instead of after the full wait.
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(lock) || process.state() != QProcess::Running,
                              qPrintable(lock), kWaitMs);
    QVERIFY2(QFile::exists(lock), process.readAllStandardError());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFile::exists(QDir(data).filePath(settings_file::kFirstFileName)));
    // Although it could write here, the program has added and removed nothing; its files were
    // found under home above.
    QCOMPARE(entries(program_dir), installed);
}

QTEST_MAIN(TestPackage)
#include "test_package.moc"
