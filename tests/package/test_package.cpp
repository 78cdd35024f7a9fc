#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>

#include "core/settings_file.h"
#include "support/read_only_folder.h"

namespace {

struct Run {
    bool ok = false;
    QString output;
};

Run run(const QString& program, const QStringList& arguments, int timeout_ms = 240000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeout_ms);
    const QString output = QString::fromUtf8(process.readAll());
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output};
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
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
    void metadata_and_menu_entry_validate();
    void starts_from_the_package_with_its_folder_read_only();

private:
    QString usr(const QString& path) const { return root_.filePath(QStringLiteral("usr/") + path); }

    QTemporaryDir work_;
    QTemporaryDir root_;
    QString package_;
};

void TestPackage::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty()) QSKIP("dpkg-deb is not installed");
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
        QCOMPARE(debs.size(), 1);
        package_ = work_.filePath(debs.first());
    }
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package_, root_.path()});
    QVERIFY2(unpack.ok, qPrintable(unpack.output));
}

void TestPackage::declares_its_run_time_dependencies() {
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package_, QStringLiteral("Depends")});
    QVERIFY2(depends.ok, qPrintable(depends.output));
    for (const char* name : {"fonts-noto-cjk", "fonts-inconsolata", "qt6-qpa-plugins", "libqt6widgets6", "libqt6network6", "libcurl4",
                             "libqt6keychain1", "libsecret-1-0"})
        QVERIFY2(depends.output.contains(QLatin1String(name)), qPrintable(name + (": " + depends.output)));
}

void TestPackage::lays_out_a_program_folder_with_launcher_menu_entry_and_icons() {
    const QFileInfo launcher(usr(QStringLiteral("bin/adrio")));
    QVERIFY(launcher.isSymLink());
    // Relative, so that it leads to the program wherever the tree is unpacked.
    QVERIFY(std::filesystem::read_symlink(QFile::encodeName(launcher.filePath()).toStdString()).is_relative());
    QCOMPARE(launcher.canonicalFilePath(), QFileInfo(usr(QStringLiteral("lib/adrio/adrio"))).canonicalFilePath());
    QVERIFY(QFileInfo(usr(QStringLiteral("lib/adrio/adrio-ftp"))).isExecutable());
    QVERIFY(QFileInfo(usr(QStringLiteral("lib/adrio/adrio-keyring.so"))).isFile());
    // Every help document of the build's program folder lies beside the installed program.
    for (const QString& doc : QDir(QStringLiteral(ADRIO_PROGRAM_DIR)).entryList({QStringLiteral("*.htm")}, QDir::Files))
        QVERIFY2(QFile::exists(usr(QStringLiteral("lib/adrio/") + doc)), qPrintable(doc));

    QSettings entry(usr(QStringLiteral("share/applications/jp.example.adrio.desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("アドリオ"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), launcher.fileName());
    QVERIFY(!entry.value(QStringLiteral("Comment")).toString().isEmpty());
    const QString icon = entry.value(QStringLiteral("Icon")).toString();
    for (const QString& size : {QStringLiteral("16x16"), QStringLiteral("48x48"), QStringLiteral("128x128")})
        QVERIFY2(QFile::exists(usr(QStringLiteral("share/icons/hicolor/%1/apps/%2.png").arg(size, icon))), qPrintable(size));
    QVERIFY(QFile::exists(usr(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
}

void TestPackage::metadata_and_menu_entry_validate() {
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        QSKIP("appstreamcli (appstream) is not installed");
    // The tree check reads the metadata together with the menu entry and the icons it names.
    const Run validate = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), usr(QString())});
    QVERIFY2(validate.ok, qPrintable(validate.output));
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) return;
    const Run desktop = run(QStringLiteral("desktop-file-validate"),
                            {usr(QStringLiteral("share/applications/jp.example.adrio.desktop"))});
    // Hints pass: one is that Network and Utility are both main categories, which is meant.
    QVERIFY2(desktop.ok && !desktop.output.contains(QLatin1String("error:")) &&
                 !desktop.output.contains(QLatin1String("warning:")),
             qPrintable(desktop.output));
}

void TestPackage::starts_from_the_package_with_its_folder_read_only() {
    const QString program_dir = usr(QStringLiteral("lib/adrio"));
    const QStringList shipped = entries(program_dir);
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("config/adrio"));

    QProcess process;
    ReadOnlyFolder read_only(program_dir);
    if (!read_only.prepare(process, usr(QStringLiteral("bin/adrio")))) QSKIP(qPrintable(read_only.why_not()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.start();
    QVERIFY(process.waitForStarted());
    const QString lock = QDir(data).filePath(QStringLiteral(".adrio.lock"));
    QDeadlineTimer deadline(kWaitMs);
    while (!QFile::exists(lock) && process.state() == QProcess::Running && !deadline.hasExpired()) QTest::qWait(20);
    QVERIFY2(QFile::exists(lock), process.readAllStandardError());

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFile::exists(QDir(data).filePath(settings_file::kFirstFileName)));
    QVERIFY(QFile::exists(QDir(data).filePath(settings_file::kSecondFileName)));
    QCOMPARE(entries(program_dir), shipped);
}

QTEST_MAIN(TestPackage)
#include "test_package.moc"
