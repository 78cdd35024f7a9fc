#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

#include "app/command_line.h"
#include "core/settings_file.h"
#include "support/program_copy.h"
#include "support/unshare.h"

namespace {

// No display of any kind, and no platform chosen: a program that touched the window system
// here would abort in it.
QProcessEnvironment without_any_display() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    return env;
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void answered_without_a_display_data();
    void answered_without_a_display();
    void the_window_systems_options_reach_the_window_data();
    void the_window_systems_options_reach_the_window();
    void a_missing_module_is_named_data();
    void a_missing_module_is_named();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error");

    const int window = int(CommandLine::Mode::Window);
    const int invalid = int(CommandLine::Mode::Invalid);
    const QString unknown = QStringLiteral("不明な引数です: ");
    const QString alone = QStringLiteral("--once、--help と --version は単独で指定してください。");
    QTest::newRow("none") << QStringList{} << window << "";
    QTest::newRow("a restored session") << QStringList{"-session", "10abc_123"} << window << "";
    QTest::newRow("two dashes, as Qt takes them too") << QStringList{"--platform", "offscreen", "--reverse"} << window
                                                      << "";
    QTest::newRow("joined values") << QStringList{"-style=fusion", "-session=1", "-plugin=evdevtouch"} << window << "";
    QTest::newRow("every option with a value")
        << QStringList{"-platform", "xcb", "-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "p",
                       "-qwindowgeometry", "1x1", "-qwindowicon", "i", "-qwindowtitle", "t", "-display", ":1",
                       "-geometry", "1x1", "-style", "fusion", "-stylesheet", "s.qss", "-widgetcount"}
        << window << "";
    QTest::newRow("a value that looks like our option") << QStringList{"-qwindowtitle", "--once"} << window << "";
    QTest::newRow("-h") << QStringList{"-h"} << invalid << unknown + "-h";
    QTest::newRow("-v") << QStringList{"-v"} << invalid << unknown + "-v";
    QTest::newRow("-once") << QStringList{"-once"} << invalid << unknown + "-once";
    QTest::newRow("a lone dash") << QStringList{"-"} << invalid << unknown + "-";
    QTest::newRow("two lone dashes") << QStringList{"--"} << invalid << unknown + "--";
    QTest::newRow("a value Qt never joins") << QStringList{"-platform=offscreen"} << invalid
                                           << unknown + "-platform=offscreen";
    QTest::newRow("an option without its value") << QStringList{"-style", "fusion", "-display"} << invalid
                                                 << "-display に続く値がありません";
    QTest::newRow("Qt's, then nobody's") << QStringList{"-style", "fusion", "--bogus"} << invalid << unknown + "--bogus";
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Mode::Help) << "";
    QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Mode::Version) << "";
    QTest::newRow("help, then more") << QStringList{"--help", "extra"} << invalid << unknown + "extra";
    QTest::newRow("version, then more") << QStringList{"--version", "--help"} << invalid << unknown + "--help";
    QTest::newRow("once with Qt's") << QStringList{"-platform", "offscreen", "--once"} << invalid << alone;
    QTest::newRow("version with Qt's") << QStringList{"--version", "-reverse"} << invalid << alone;
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine command = CommandLine::parse(arguments);
    QTEST(int(command.mode), "mode");
    QCOMPARE(command.error, error);
}

void TestCommandLine::answered_without_a_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("on_stdout");  // the whole of it
    QTest::addColumn<QString>("on_stderr");  // its first line

    QTest::newRow("-h") << QStringList{"-h"} << 2 << "" << "adrio: 不明な引数です: -h";
    QTest::newRow("-v") << QStringList{"-v"} << 2 << "" << "adrio: 不明な引数です: -v";
    QTest::newRow("-once") << QStringList{"-once"} << 2 << "" << "adrio: 不明な引数です: -once";
    QTest::newRow("-display without its value") << QStringList{"-display"} << 2 << ""
                                                << "adrio: -display に続く値がありません";
    QTest::newRow("a display, then nobody's") << QStringList{"-display", ":99", "-x"} << 2 << ""
                                              << "adrio: 不明な引数です: -x";
    QTest::newRow("help, then more") << QStringList{"--help", "extra"} << 2 << "" << "adrio: 不明な引数です: extra";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "adrio 2.84\n" << "";
}

void TestCommandLine::answered_without_a_display() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, on_stdout);
    QFETCH(QString, on_stderr);
    ProgramCopy program(without_any_display());

    QVERIFY(program.run(arguments));
    QTEST(program.process.exitCode(), "exit_code");
    QCOMPARE(program.output(), on_stdout);
    const QString errors = program.errors();
    if (on_stderr.isEmpty())
        QCOMPARE(errors, QString());
    else
        QCOMPARE(errors, on_stderr + QStringLiteral("\n使い方は adrio --help で表示します。\n"));
    QCOMPARE(program.entries(), ProgramCopy::program_entries());
}

void TestCommandLine::the_window_systems_options_reach_the_window_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a platform") << QStringList{"-platform", "offscreen"};
    QTest::newRow("with two dashes, among others") << QStringList{"--platform", "offscreen", "-session", "1", "-reverse"};
}

// Without any display, only a platform given on the command line lets the window start.
void TestCommandLine::the_window_systems_options_reach_the_window() {
    QFETCH(QStringList, arguments);
    ProgramCopy program(without_any_display());
    program.process.setArguments(arguments);
    // The window asks its checker at once: here, of a network namespace with no way out.
    if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
    program.cut_off_network();

    QVERIFY2(program.start(), qPrintable(program.errors()));
    QVERIFY(program.end_by(SIGTERM));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(QFile::exists(program.path(settings_file::kFirstFileName)));
}

void TestCommandLine::a_missing_module_is_named_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the command line's") << "plugins/adrio-command.so" << QStringList{"--version"};
    QTest::newRow("the window's") << "plugins/adrio-window.so" << QStringList{"-platform", "offscreen"};
}

// A folder that lost a module says which, and nothing starts.
void TestCommandLine::a_missing_module_is_named() {
    QFETCH(QString, module);
    QFETCH(QStringList, arguments);
    ProgramCopy program(without_any_display());
    QVERIFY(QFile::remove(program.path(module)));

    QVERIFY(program.run(arguments));
    QCOMPARE(program.process.exitCode(), 1);
    QCOMPARE(program.output(), QString());
    const QString errors = program.errors();
    // The path as the kernel has the program's.
    const QString path = QDir(QFileInfo(program.folder()).canonicalFilePath()).filePath(module);
    QVERIFY2(errors.startsWith(QStringLiteral("adrio: プログラムの部品を読み込めません: ") + path), qPrintable(errors));
    QVERIFY(!QFile::exists(program.lock_path()));
}

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
