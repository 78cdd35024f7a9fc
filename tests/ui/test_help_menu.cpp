#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "support/checker_server.h"
#include "support/clicking.h"
#include "support/running_app.h"
#include "support/stand_in_opener.h"
#include "support/test_platform.h"
#include "ui/help_actions.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/menu_windows.h"
#include "ui/startup_dialog.h"
#include "ui/tray_controller.h"
#include "ui/tray_icon.h"
#include "ui/version_checker.h"

namespace {

// Shared by the test that compares the About box of the menu bar with that of the tray.
const QString kAbout = QStringLiteral("アドリオ Ver 2.84 - 2002/11/12");

// The main window on a program folder of its own; the log-on entry goes into the folder too.
struct WindowFixture {
    // Members are built from top to bottom and destroyed the other way round. The window uses both
    // ctx and platform, so it has to stay last.
    QTemporaryDir dir;
    ManualClock clock;
    AppContext ctx{dir.path(), clock};
    TestPlatform platform;
    MainWindow window{ctx, platform};

    WindowFixture() {
        // Without this, registering the startup entry from a test could write into the user's real
        // autostart folder.
        window.menu_windows().set_autostart(QStringLiteral("/opt/adrio/adrio"), dir.filePath(QStringLiteral("config")));
    }
    MenuWindows& windows() { return window.menu_windows(); }
};

}  // namespace

class TestHelpMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Results above 32 mean that the document opened; 32 and below are errors. The rows stand on
    // both sides of that border: 33 gives no box, 32 gives one. Values 0, 2 and 3 have messages of
    // their own, and the other errors get a general text with the number in front, so 5 becomes
    // "5その他のエラー".
    void shell_open_tells_what_went_wrong_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");  // empty: no box
        QTest::newRow("opened") << 42 << "";
        QTest::newRow("just above the errors") << 33 << "";
        QTest::newRow("out of memory") << 0 << "メモリ不足です。";
        QTest::newRow("file not found") << 2 << "ファイルが見つかりません。";
        QTest::newRow("path not found") << 3 << "ファイルのパスが見つかりません。";
        QTest::newRow("no association") << 31 << "31その他のエラー";
        QTest::newRow("access denied") << 5 << "5その他のエラー";
        QTest::newRow("the last error value") << 32 << "32その他のエラー";
    }
    void shell_open_tells_what_went_wrong() {
        QFETCH(int, result);
        QFETCH(QString, text);
        TestPlatform platform;
        platform.open_result = result;
        shell_open(platform, nullptr, QStringLiteral("/opt/adrio/howto.htm"));
        QCOMPARE(platform.opened_documents, QStringList{QStringLiteral("/opt/adrio/howto.htm")});
        QCOMPARE(platform.boxes.size(), text.isEmpty() ? 0 : 1);
        // With no box recorded there is nothing more to check, and first() must not be called on
        // an empty list.
        if (text.isEmpty()) return;
        QCOMPARE(platform.boxes.first().text, text);
        QCOMPARE(platform.boxes.first().title, QStringLiteral("アドリオ"));
        QCOMPARE(platform.boxes.first().icon, Platform::Icon::Critical);
        QCOMPARE(platform.boxes.first().buttons, Platform::Buttons::Ok);
    }

    // Triggers three items and compares the recorded documents in that order: two files in the
    // program folder and the home page as an address. Then the platform is made to fail, to show
    // that the menu passes the result on to the error box.
    void the_help_menu_opens_the_documents_and_the_home_page() {
        WindowFixture f;
        MainMenu& menu = f.window.menu();
        menu.menu_readme->trigger();
        menu.menu_faq->trigger();
        menu.menu_web->trigger();
        QCOMPARE(f.platform.opened_documents,
                 (QStringList{f.dir.filePath(QStringLiteral("readme.htm")), f.dir.filePath(QStringLiteral("howto.htm")),
                              QStringLiteral("http://" ADRIO_SITE_HOST ADRIO_SITE_DIR)}));
        QVERIFY(f.platform.boxes.isEmpty());

        f.platform.open_result = Platform::kOpenFileNotFound;
        menu.menu_faq->trigger();
        QCOMPARE(f.platform.boxes.size(), 1);
        QCOMPARE(f.platform.boxes.first().text, QStringLiteral("ファイルが見つかりません。"));
    }

    // The desktop's opener runs in the background: its exit status, not its start, tells
    // whether the document opened.
    void the_opener_s_exit_status_decides_data() {
        // The opener's exit status is not shown as it is: both 3 and 4 end as error 31, so the
        // user sees the same text for either.
        QTest::addColumn<int>("exit_status");
        QTest::addColumn<QString>("text");  // empty: no box
        QTest::newRow("opened") << 0 << "";
        QTest::newRow("no program for the document") << 3 << "31その他のエラー";
        QTest::newRow("the program found failed") << 4 << "31その他のエラー";
    }
    void the_opener_s_exit_status_decides() {
        QFETCH(int, exit_status);
        QFETCH(QString, text);
        StandInOpener opener(exit_status, StandInOpener::Hold::UntilReleased);
        QVERIFY(opener.valid());
        WindowFixture f;
        // From here the platform really starts the opener instead of just noting the document.
        f.platform.use_desktop_opener = true;
        // A folder name a shell would act on: the opener must get the path as it is.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("help $(touch ran) ; docs")));
        f.ctx.program_dir = f.dir.filePath(QStringLiteral("help $(touch ran) ; docs"));
        const QString howto = QDir(f.ctx.program_dir).filePath(QStringLiteral("howto.htm"));
        // The document has to exist, because a missing file is reported before the opener is
        // started. Its content does not matter, so it stays empty.
        QFile file(howto);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        f.window.menu().menu_faq->trigger();
        QVERIFY(f.platform.boxes.isEmpty());  // the window went on while the opener runs
        opener.release();
        // The result arrives from the event loop after the opener has ended, so it is waited for.
        // The error box, if there is one, is checked after that.
        QTRY_COMPARE(f.platform.desktop_results.size(), 1);
        // The complete path must arrive as one argument, with the spaces, the semicolon and the
        // dollar sign unchanged.
        QCOMPARE(opener.arguments(), QStringList{howto});
        if (text.isEmpty()) {
            QVERIFY(f.platform.boxes.isEmpty());
        } else {
            QCOMPARE(f.platform.boxes.size(), 1);
            QCOMPARE(f.platform.boxes.first().text, text);
            QCOMPARE(f.platform.boxes.first().title, QStringLiteral("アドリオ"));
            QCOMPARE(f.platform.boxes.first().icon, Platform::Icon::Critical);
        }
        // If a shell had acted on the folder name, touch would have left a file called "ran". Both
        // the program folder and the one above it are looked at.
        QVERIFY(!QFile::exists(QDir(f.ctx.program_dir).filePath(QStringLiteral("ran"))));
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("ran"))));
    }

    // Tells two cases apart. First the folder exists but holds no readme.htm, which gives the file
    // message. Then the folder itself does not exist, which gives the path message. The opener's
    // empty argument list shows that it was not run for either.
    void a_missing_document_is_told_without_running_the_opener() {
        StandInOpener opener(0);
        QVERIFY(opener.valid());
        WindowFixture f;
        f.platform.use_desktop_opener = true;
        f.window.menu().menu_readme->trigger();
        QCOMPARE(f.platform.boxes.size(), 1);
        QCOMPARE(f.platform.boxes.first().text, QStringLiteral("ファイルが見つかりません。"));
        f.ctx.program_dir = f.dir.filePath(QStringLiteral("gone"));
        f.window.menu().menu_faq->trigger();
        QCOMPARE(f.platform.boxes.size(), 2);
        QCOMPARE(f.platform.boxes.last().text, QStringLiteral("ファイルのパスが見つかりません。"));
        QCOMPARE(f.platform.desktop_results, (QList<int>{Platform::kOpenFileNotFound, Platform::kOpenPathNotFound}));
        QVERIFY(opener.arguments().isEmpty());
    }

    void about_is_the_same_from_both_menus() {
        WindowFixture f;
        f.window.menu().menu_about->trigger();
        f.window.tray_icon().tray_ver()->trigger();
        QCOMPARE(f.platform.boxes.size(), 2);
        for (const TestPlatform::Box& box : f.platform.boxes) {
            QCOMPARE(box.text, kAbout);
            QCOMPARE(box.title, QStringLiteral("アドリオ"));
            QCOMPARE(box.icon, Platform::Icon::Information);
            QCOMPARE(box.buttons, Platform::Buttons::Ok);
        }
    }

    // Gathers the items of the menu bar and the tray and checks that each is enabled.
    void every_item_works() {
        WindowFixture f;
        QList<QAction*> items;
        for (QAction* top : f.window.menuBar()->actions()) {
            // An entry of the menu bar without a menu is an item itself; otherwise the actions
            // inside its menu are taken.
            if (top->menu() == nullptr)
                items.append(top);
            else
                items.append(top->menu()->actions());
        }
        const TrayIcon& tray = f.window.tray_icon();
        items += {tray.menu_copy(), tray.tray_reload(), tray.tray_main(), tray.tray_tray(), tray.tray_auto(),
                  tray.tray_ver(), tray.tray_extended(), tray.tray_history(), tray.tray_end()};
        items.removeIf([](const QAction* item) { return item->isSeparator(); });
        // The count guards the loop below, which would pass without checking anything if the list
        // were empty. It has to be changed whenever an item is added or removed.
        QCOMPARE(items.size(), 23);
        for (const QAction* item : items) QVERIFY2(item->isEnabled(), qPrintable(item->text()));
    }

    // Hides the window in the tray, opens the dialog from the menu twice and leaves it with OK,
    // which must show the window again.
    void the_startup_dialog_exists_once_and_ok_brings_the_window_back() {
        WindowFixture f;
        f.window.show();
        f.window.tray().enter_tray_from_menu();
        QVERIFY(!f.window.isVisible());
        f.window.menu().start_set_sub->trigger();
        QPointer<StartupDialog> dialog = f.windows().startup_dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        f.window.menu().start_set_sub->trigger();
        QCOMPARE(f.windows().startup_dialog(), dialog.data());
        // The accessor could return the same dialog while a second one stood beside it, so the
        // top-level windows of the whole application are counted too.
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) { return qobject_cast<StartupDialog*>(w) != nullptr; }),
                 1);

        QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.ctx.settings.tray_mode, std::uint8_t(1));  // in the tray, window shown
        QTRY_VERIFY(dialog.isNull());
        // After the first dialog is gone the item must build a new one and not hold on to the
        // deleted one.
        f.window.menu().start_set_sub->trigger();
        QVERIFY(f.windows().startup_dialog() != nullptr);
    }

    // Lets the checker talk to a small server on this machine. The reply 2.85 is not the 2.84 of
    // the About box, and the checker answers it with a message and the download page.
    void the_version_checker_asks_the_site_and_closing_shows_the_window() {
        WindowFixture f;
        CheckerServer server;
        QVERIFY(server.listen());
        server.set_reply(QStringLiteral("2.85\r\n"));
        VersionSite site;
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port();
        // The site must be set before the menu item creates the checker. The port is the one the
        // server was given when it began to listen.
        f.windows().set_site(site);
        f.window.menu().sub_verchk->trigger();
        f.window.menu().sub_verchk->trigger();
        QPointer<VersionChecker> checker = f.windows().version_checker();
        QVERIFY(checker);
        // The item was triggered twice, yet the platform was asked just once to keep a window on
        // top, so the second trigger built no second checker.
        QCOMPARE(f.platform.topmost_calls, QList<bool>{true});

        QTest::mouseClick(checker->start_button(), Qt::LeftButton);
        QTRY_COMPARE(f.platform.boxes.size(), 1);
        // The request is a single line with the full address, without an HTTP version or headers.
        // The port does not appear in it, although the connection uses a different one from the
        // usual.
        QCOMPARE(server.requests(),
                 QList<QByteArray>{QByteArray("GET http://127.0.0.1" ADRIO_SITE_DIR "vuduv_ive.txt\r\n\r\n")});
        QCOMPARE(f.platform.opened_documents, QStringList{QStringLiteral("http://127.0.0.1" ADRIO_SITE_DIR "download.html")});

        // The window was never shown in this test, so it is the checker's close button that makes
        // it visible.
        QVERIFY(!f.window.isVisible());
        QTest::mouseClick(checker->close_button(), Qt::LeftButton);
        QVERIFY(f.window.isVisible());
        QTRY_VERIFY(checker.isNull());
    }

    // Goes through the dialog in the started program, ends the program and reads the saved
    // settings back. Registering twice must leave one entry file, not two.
    void startup_settings_and_the_log_on_entry_in_the_running_program() {
        RunningApp a;
        QVERIFY(a.start_from_folder());
        const QString program = a.path(QStringLiteral("adrio"));
        a.window().menu_windows().set_autostart(program, a.path(QStringLiteral("config")));

        a.window().menu().start_set_sub->trigger();
        StartupDialog* dialog = a.window().menu_windows().startup_dialog();
        QTest::mouseClick(dialog->register_button(), Qt::LeftButton);
        QTest::mouseClick(dialog->register_button(), Qt::LeftButton);
        click(dialog->copy_box());
        // Selecting the old text first makes the typed digits replace it; otherwise they would be
        // added to what the field already held.
        dialog->delay_field()->selectAll();
        QTest::keyClicks(dialog->delay_field(), QStringLiteral("30"));
        QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);

        QCOMPARE(QDir(a.path(QStringLiteral("config/autostart"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("アドリオ.desktop")});
        // Closing the window ends the program, which is counted once. The settings are loaded
        // again only after that, so they show what was really saved.
        a.window().close();
        QCOMPARE(a.finished->count(), 1);
        const RunningApp::Saved saved = a.reload();
        QVERIFY(saved.loaded);
        QCOMPARE(saved.settings.start_delay, std::int16_t(30));
        QCOMPARE(saved.settings.st_ip_copy, 1.0);
    }

    // Left to itself, the log-on entry starts the command line `adrio` beside the running
    // program, as the menu entry does, never the window's program that the command line became.
    void the_log_on_entry_starts_the_command_line_beside_the_program() {
        QTemporaryDir config;
        // The variable is changed just for the start of the program and put back before the first
        // check, since a failed QVERIFY leaves the function at once. If it was unset before, it
        // comes back empty, which the XDG rules treat alike.
        const QByteArray was = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        RunningApp a;
        const bool started = a.start_from_folder();
        qputenv("XDG_CONFIG_HOME", was);
        QVERIFY(started);

        a.window().menu().start_set_sub->trigger();
        // The variable already has its old value here, yet the entry is expected in the temporary
        // folder, so the program must have settled on the folder while starting.
        QTest::mouseClick(a.window().menu_windows().startup_dialog()->register_button(), Qt::LeftButton);
        QFile entry(QDir(config.path()).filePath(QStringLiteral("autostart/アドリオ.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray program = QFile::encodeName(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("adrio")));
        const QByteArray text = entry.readAll();
        // The line breaks around each part make sure that whole lines match and not the beginning
        // of a longer path. TryExec takes the bare path, while Exec is read as a command line and
        // has the path in quotes.
        QVERIFY2(text.contains("\nTryExec=" + program + "\n") && text.contains("\nExec=\"" + program + "\"\n"), text.constData());
    }
};

QTEST_MAIN(TestHelpMenu)
#include "test_help_menu.moc"
