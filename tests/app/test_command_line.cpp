/*
 * Checks how the program reads its arguments, on two levels. The parsing tests call
 * CommandLine::parse in this process and compare the mode, the error text and the options found.
 * Tests of whole runs start a ProgramCopy as a child process without a display and judge it by its
 * exit code, its output and the files in its folder. Runs that open the window are cut off from
 * the network first and ended by SIGTERM; the settings file found afterwards shows that the
 * shutdown ran.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

#include "app/command_line.h"
#include "history/history_csv.h"
#include "core/settings_file.h"
#include "support/program_copy.h"
#include "support/unshare.h"

namespace {

// No display of any kind, and no platform chosen: a program that touched the window system
// here would abort in it.
QProcessEnvironment without_any_display() {
    // Starts from the full environment and takes out three names, so the child still has
    // everything else it needs, such as its search paths.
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
    void once_asks_for_a_family_data();
    void once_asks_for_a_family();
    void answered_without_a_display_data();
    void answered_without_a_display();
    void the_window_systems_options_reach_the_window_data();
    void the_window_systems_options_reach_the_window();
    void a_missing_window_program_is_named_data();
    void a_missing_window_program_is_named();
    void a_start_without_arguments_becomes_the_window_program();
    void the_help_names_the_history_columns();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error");

    const int window = int(CommandLine::Mode::Window);
    const int invalid = int(CommandLine::Mode::Invalid);
    // Errors are compared word for word. This text is followed by the offending argument, while
    // the one about standing alone names none.
    const QString unknown = QStringLiteral("不明な引数です: ");
    const QString alone = QStringLiteral("--once、--history、--help と --version は単独で指定してください。");
    QTest::newRow("none") << QStringList{} << window << "";
    const int history = int(CommandLine::Mode::History);
    QTest::newRow("history") << QStringList{"--history"} << history << "";
    QTest::newRow("history since a day, as CSV") << QStringList{"--history", "--csv", "--since", "2026-04-01"} << history << "";
    QTest::newRow("history since a time") << QStringList{"--history", "--since", "2026-04-01T09:30:00+09:00"} << history << "";
    QTest::newRow("history since nothing") << QStringList{"--history", "--since"} << invalid
                                           << "--since に続く日時がありません";
    // The date needs two digits for month and day. The next row has the right form but names a day
    // that does not exist; both are refused with the same text, which repeats the argument as
    // typed.
    QTest::newRow("history since no date") << QStringList{"--history", "--since", "2026-4-1"} << invalid
                                           << "日時が読めません: 2026-4-1";
    QTest::newRow("history since no day") << QStringList{"--history", "--since", "2026-02-30"} << invalid
                                          << "日時が読めません: 2026-02-30";
    // --csv is taken once; the second one is reported like any unknown argument.
    QTest::newRow("history, csv twice") << QStringList{"--history", "--csv", "--csv"} << invalid << unknown + "--csv";
    QTest::newRow("history with a window option") << QStringList{"--history", "-reverse"} << invalid << alone;
    QTest::newRow("a restored session") << QStringList{"-session", "10abc_123"} << window << "";
    QTest::newRow("two dashes, as Qt takes them too") << QStringList{"--platform", "offscreen", "--reverse"} << window
                                                      << "";
    // Only some options may carry their value after an equals sign. -platform is not one of them:
    // joined, it is refused as unknown in a later row.
    QTest::newRow("joined values") << QStringList{"-style=fusion", "-session=1", "-plugin=evdevtouch"} << window << "";
    QTest::newRow("every option with a value")
        << QStringList{"-platform", "xcb", "-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "p",
                       "-qwindowgeometry", "1x1", "-qwindowicon", "i", "-qwindowtitle", "t", "-display", ":1",
                       "-geometry", "1x1", "-style", "fusion", "-stylesheet", "s.qss", "-widgetcount"}
        << window << "";
    // An option that takes a value uses up the next argument whatever it looks like, so --once is
    // a window title here and does not choose the mode.
    QTest::newRow("a value that looks like our option") << QStringList{"-qwindowtitle", "--once"} << window << "";
    QTest::newRow("-h") << QStringList{"-h"} << invalid << unknown + "-h";
    QTest::newRow("-v") << QStringList{"-v"} << invalid << unknown + "-v";
    // The program's own options need two dashes, while the window system's are accepted with one
    // or two, as --platform and --reverse show above.
    QTest::newRow("-once") << QStringList{"-once"} << invalid << unknown + "-once";
    QTest::newRow("a lone dash") << QStringList{"-"} << invalid << unknown + "-";
    QTest::newRow("two lone dashes") << QStringList{"--"} << invalid << unknown + "--";
    QTest::newRow("a value Qt never joins") << QStringList{"-platform=offscreen"} << invalid
                                           << unknown + "-platform=offscreen";
    // -style has used up fusion, so -display is the last argument and nothing is left for it. The
    // error names that option.
    QTest::newRow("an option without its value") << QStringList{"-style", "fusion", "-display"} << invalid
                                                 << "-display に続く値がありません";
    QTest::newRow("Qt's, then nobody's") << QStringList{"-style", "fusion", "--bogus"} << invalid << unknown + "--bogus";
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Mode::Help) << "";
    QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Mode::Version) << "";
    QTest::newRow("help, then more") << QStringList{"--help", "extra"} << invalid << unknown + "extra";
    // A second option of the program after --version is reported as unknown. A window system
    // option in the same place gives the other error, as the last row shows.
    QTest::newRow("version, then more") << QStringList{"--version", "--help"} << invalid << unknown + "--help";
    // With -6 there is no service to choose, so a name after it is one argument too many. With -4
    // a name may follow.
    QTest::newRow("once, IPv6 with a service") << QStringList{"--once", "-6", "ipify"} << invalid << unknown + "ipify";
    QTest::newRow("once, -6 after a service") << QStringList{"--once", "ipify", "-6"} << invalid << unknown + "-6";
    // After the first -4 the next argument is read as a service, so the second -4 fails as an
    // unknown service and not as an unknown argument.
    QTest::newRow("once, -4 twice") << QStringList{"--once", "-4", "-4"} << invalid << "不明な接続先です: -4";
    QTest::newRow("once with Qt's") << QStringList{"-platform", "offscreen", "--once"} << invalid << alone;
    QTest::newRow("version with Qt's") << QStringList{"--version", "-reverse"} << invalid << alone;
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine command = CommandLine::parse(arguments);
    QTEST(int(command.mode), "mode");
    QCOMPARE(command.error, error);
    // True for the one row whose list holds exactly this date; the row with a time is a different
    // string. A bare date means midnight local time, since QDateTime takes local time when no zone
    // is given.
    if (command.mode == CommandLine::Mode::History && arguments.contains(QStringLiteral("2026-04-01"))) {
        QVERIFY(command.csv);
        QCOMPARE(command.since, QDateTime(QDate(2026, 4, 1), QTime(0, 0)));
    }
}

void TestCommandLine::once_asks_for_a_family_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<QString>("service");
    QTest::newRow("-6") << QStringList{"--once", "-6"} << true << "";
    QTest::newRow("--ipv6") << QStringList{"--once", "--ipv6"} << true << "";
    QTest::newRow("-4") << QStringList{"--once", "-4"} << false << "";
    QTest::newRow("-4 with a service") << QStringList{"--once", "-4", "ipify"} << false << "ipify";
    QTest::newRow("neither") << QStringList{"--once", "ipify"} << false << "ipify";
}

// -4 and no family at all give the same result, ipv6 false. --once without a service leaves the
// name empty, and choosing one is not the parser's part.
void TestCommandLine::once_asks_for_a_family() {
    QFETCH(QStringList, arguments);
    const CommandLine command = CommandLine::parse(arguments);
    QCOMPARE(command.mode, CommandLine::Mode::Once);
    QTEST(command.ipv6, "ipv6");
    QTEST(command.service, "service");
}

void TestCommandLine::answered_without_a_display_data() {
    QTest::addColumn<QStringList>("arguments");
    // Exit code 2 stands for arguments that were refused and goes with an empty stdout; an
    // answered request gives 0 and an empty stderr.
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("on_stdout");  // the whole of it
    QTest::addColumn<QString>("on_stderr");  // its first line

    QTest::newRow("-h") << QStringList{"-h"} << 2 << "" << "adrio: 不明な引数です: -h";
    QTest::newRow("-v") << QStringList{"-v"} << 2 << "" << "adrio: 不明な引数です: -v";
    QTest::newRow("-once") << QStringList{"-once"} << 2 << "" << "adrio: 不明な引数です: -once";
    QTest::newRow("-display without its value") << QStringList{"-display"} << 2 << ""
                                                << "adrio: -display に続く値がありません";
    // No display :99 is needed for this row: the arguments are refused before anything tries to
    // connect to it.
    QTest::newRow("a display, then nobody's") << QStringList{"-display", ":99", "-x"} << 2 << ""
                                              << "adrio: 不明な引数です: -x";
    QTest::newRow("help, then more") << QStringList{"--help", "extra"} << 2 << "" << "adrio: 不明な引数です: extra";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "adrio 2.84\n" << "";
}

// Each answer has to come before any window code runs, because with this environment that code
// would abort and change the exit code.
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
    // The folder must hold the program's own files and nothing more, so a run that only answers
    // leaves neither a lock nor settings behind.
    QCOMPARE(program.entries(), ProgramCopy::program_entries());
}

void TestCommandLine::the_window_systems_options_reach_the_window_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a platform") << QStringList{"-platform", "offscreen"};
    QTest::newRow("with two dashes, among others") << QStringList{"--platform", "offscreen", "-session", "1", "-reverse"};
}

// Without any display, only a platform given on the command line lets the window start.
void TestCommandLine::the_window_systems_options_reach_the_window() {
    // The platform can come from nowhere but the arguments here, so a successful start shows that
    // they were passed on to the window's program. The second row mixes dash styles and options
    // with and without values.
    QFETCH(QStringList, arguments);
    ProgramCopy program(without_any_display());
    program.process.setArguments(arguments);
    // The window asks its checker at once: here, of a network namespace with no way out.
    if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
    QVERIFY(program.cut_off_network());

    QVERIFY2(program.start(), qPrintable(program.errors()));
    // Exit code 0 and a saved settings file together show an orderly shutdown; a process killed by
    // the signal would have left no such file.
    QVERIFY(program.end_by(SIGTERM));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(QFile::exists(program.path(settings_file::kFirstFileName)));
}

void TestCommandLine::a_missing_window_program_is_named_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("the window system's options") << QStringList{"-platform", "offscreen"};
}

// A folder that lost the window's program says so, and nothing starts.
void TestCommandLine::a_missing_window_program_is_named() {
    // Both rows ask for the window, with and without options, and must fail alike: exit code 1,
    // nothing on stdout and the full path of the absent program on stderr.
    QFETCH(QStringList, arguments);
    ProgramCopy program(without_any_display());
    QVERIFY(QFile::remove(program.path(QStringLiteral("adrio-window"))));

    QVERIFY(program.run(arguments));
    QCOMPARE(program.process.exitCode(), 1);
    QCOMPARE(program.output(), QString());
    const QString errors = program.errors();
    // The path as the kernel has the program's.
    const QString path = QDir(QFileInfo(program.folder()).canonicalFilePath()).filePath(QStringLiteral("adrio-window"));
    // The canonical path is needed because the folder may be reached through a symbolic link, and
    // the message shows the resolved one. Only the beginning is compared, so a reason may follow
    // the path.
    QVERIFY2(errors.startsWith(QStringLiteral("adrio: プログラムの部品を読み込めません: ") + path), qPrintable(errors));
    // Without a lock left behind, a later start from a repaired folder is not held up.
    QVERIFY(!QFile::exists(program.lock_path()));
}

// A start without arguments becomes the window's program in the same process: the command
// line's code and libraries are not kept beside it, and the name it was started by stays its
// first argument (the window's class, a restored session's command).
void TestCommandLine::a_start_without_arguments_becomes_the_window_program() {
    QProcessEnvironment env = without_any_display();
    // With no arguments allowed in this test, the environment is the only way left to name a
    // platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ProgramCopy program(env);
    // The window asks its checker at once: here, of a network namespace with no way out.
    if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
    QVERIFY(program.cut_off_network());
    QVERIFY2(program.start(), qPrintable(program.errors()));

    // The namespace's set-up ends in an exec too, so the process is the one started.
    const QString proc = QStringLiteral("/proc/%1/").arg(program.process.processId());
    // The exe link names the file the process is running now. Had the first program started the
    // window as a child, the link would still point to the first.
    QCOMPARE(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
             QDir(QFileInfo(program.folder()).canonicalFilePath()).filePath(QStringLiteral("adrio-window")));
    QFile command_line(proc + QStringLiteral("cmdline"));
    QVERIFY(command_line.open(QIODevice::ReadOnly));
    // The kernel keeps the arguments as strings that each end in a null byte, so one argument is
    // its text plus one such byte. It must be the name of the program first started, although exe
    // names adrio-window.
    QCOMPARE(command_line.readAll(), QFile::encodeName(program.program()) + '\0');
    // The process is ended only after both reads, because its entries under /proc go away with it.
    QVERIFY(program.end_by(SIGTERM));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(QFile::exists(program.path(settings_file::kFirstFileName)));
}

// --help lists the columns --history prints, in their order.
void TestCommandLine::the_help_names_the_history_columns() {
    const QString usage = CommandLine::usage();
    const qsizetype at = usage.indexOf(QStringLiteral("列: "));
    // Without this check a missing label would give -1, and the text would be cut from the wrong
    // place.
    QVERIFY(at >= 0);
    // The label is 3 characters long. With the label at 100 and the line's end at 140 the text
    // starts at 103 and is 140 - 100 - 3 = 37 long, which leaves out the line feed.
    const QString listed = usage.mid(at + 3, usage.indexOf(u'\n', at) - at - 3);
    // The help parts the names by blanks and the CSV header by commas. The header's line end is
    // trimmed first, or it would stick to the last name. Comparing lists checks the order too, so
    // a column added to one side only fails here.
    QCOMPARE(listed.split(u' '), QString::fromUtf8(history_csv::header()).trimmed().split(u','));
}

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
