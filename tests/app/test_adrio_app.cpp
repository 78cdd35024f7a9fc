/*
 * Runs the application inside the test process against local test servers, a settable clock and a
 * platform object that records message boxes, then checks what the window shows, what is sent and
 * what is saved. A RunningApp holds the folder and the app: start() begins from the settings and
 * state put on it, start_from_folder() from what the folder holds. Replies come in through the
 * event loop, so results are awaited with the QTRY macros, while the effects of starting and of
 * closing the window are compared directly. Closing runs shutdown, which writes the two settings
 * files that reload() reads back.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>

#include "acquisition/acquisition.h"
#include "acquisition/scheduler.h"
#include "app/adrio_app.h"
#include "app/receivers.h"
#include "core/cp932.h"
#include "core/settings_file.h"
#include "notify/change_handler.h"
#include "notify/page_upload_receiver.h"
#include "support/checker_server.h"
#include "support/running_app.h"
#include "support/text_service_server.h"
#include "support/typing.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/notice_opener.h"

namespace {

// The address on the pages of end_to_end. It must differ from the loopback address, which is both
// the host the app connects to and the marker a failed cycle leaves.
const QString kAddress = QStringLiteral("192.0.2.7");

// The 25 are 11 for the name, 5 for the closing tag, 4 for the opening one and 5 blanks, so
// editing any of these moves the address away from where the cut starts. The stop after the
// address ends the cut; the failing 診断くん row further down keeps the same layout with other text in
// that place.
QString shindan_page() {
    // The address stands 25 characters behind the first character of REMOTE_ADDR.
    return CheckerServer::page_with_marker_at(400, QStringLiteral("REMOTE_ADDR</th><td>     192.0.2.7｡</td>"));
}

// Selects the old text first so that the typed text takes its place. Without that the characters
// would join what the field already holds, such as the default interval of 500.
void replace_text(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    type_text(edit, text);
}

// One log entry as the window shows it: time, a blank, the message, CR and LF. Whole logs are
// compared as joined entries, so a missing, extra or reordered one fails the test.
QString line(const QString& time, const QString& message) { return time + u' ' + message + QStringLiteral("\r\n"); }

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name without that ending, and the two must agree on the column names.
class TestAdrioApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_without_readable_settings_data();
    void defaults_without_readable_settings();
    void start_from_loaded_settings();
    void odd_loaded_values();
    void start_delay();
    void shutdown_saves_what_the_window_shows();
    void unwritable_settings_are_reported_data();
    void unwritable_settings_are_reported();
    void terminate_signal_runs_shutdown();
    void an_interval_typed_with_letters_keeps_every_setting();
    void the_reacquire_button_starts_a_cycle();
    void second_instance_is_refused();
    void end_to_end_data();
    void end_to_end();
    void cut_that_is_not_an_address_goes_nowhere_data();
    void cut_that_is_not_an_address_goes_nowhere();
    void typed_url_is_asked_at_the_next_cycle_and_saved();
};

void TestAdrioApp::defaults_without_readable_settings_data() {
    QTest::addColumn<QString>("present");  // the one settings file left in the folder, if any
    QTest::newRow("no files") << QString();
    QTest::newRow("only the first file") << QString(settings_file::kFirstFileName);
    QTest::newRow("only the second file") << QString(settings_file::kSecondFileName);
}

// The settings count only as a pair: with one of the two files gone, the start must look the same
// as with none, down to the window's position and the first request.
void TestAdrioApp::defaults_without_readable_settings() {
    QFETCH(QString, present);
    RunningApp f;
    if (!present.isEmpty()) {
        // These values differ from the defaults, so a start that took anything from the remaining
        // file would fail the comparisons below.
        Settings other = Settings::defaults();
        other.service_name = QStringLiteral("UGTOP");
        other.ftp_dir = QStringLiteral("/htdocs/");
        other.screen_mode = 2;
        // One save writes both files, so removing one leaves the other complete. The case tested
        // is a missing partner, not a damaged file.
        QCOMPARE(settings_file::save_settings(f.folder(), other, SharedState()), QString());
        const QString missing = present == settings_file::kFirstFileName ? settings_file::kSecondFileName
                                                                         : settings_file::kFirstFileName;
        QVERIFY(QFile::remove(f.path(missing)));
    }
    const QStringList before = f.entries();
    QVERIFY(f.start_from_folder());

    QCOMPARE(f.app->context().settings, Settings::defaults());
    QCOMPARE(f.app->context().state, SharedState());
    MainWindow& w = f.window();
    QVERIFY(w.isVisible());
    QCOMPARE(w.pos(), QPoint(139, 81));
    QCOMPARE(w.centralWidget()->height(), MainWindow::client_height_px(MainWindow::Layout::Simple));
    QCOMPARE(w.service_text(), QStringLiteral("診断くん"));
    QCOMPARE(w.template_text(), QStringLiteral("IPアドレス"));
    QCOMPARE(w.interval_text(), QStringLiteral("500"));
    QCOMPARE(w.output_file_text(), QStringLiteral("C:\\ip.log"));
    QCOMPARE(w.windowTitle(), QStringLiteral("IPアドレス取得中 - アドリオ"));
    QCOMPARE(w.ip_cap_text(), QStringLiteral("IPアドレスを取得しています..."));
    QVERIFY(!f.child<QLineEdit>("ip_cap")->isEnabled());
    QCOMPARE(w.log_text(), line(QStringLiteral("13:15:12"), QStringLiteral("127.0.0.1に対してコネクションを要求しました...")));
    MainMenu& menu = w.menu();
    QVERIFY(menu.menu_kani->isChecked());
    QVERIFY(!menu.menu_syousai->isChecked());
    QVERIFY(!menu.menu_temae->isChecked());
    QVERIFY(!menu.reload->isChecked());
    QVERIFY(!menu.w_text->isChecked());
    QVERIFY(!f.platform.topmost);
    QVERIFY(!f.app->scheduler().enabled());
    QVERIFY(!f.app->acquisition().timer2().isActive());

    // The first cycle goes to the 診断くん host at once.
    QTRY_COMPARE(f.checker.connection_count(), 1);
    // value(0) gives an empty array while no request has come in, so the macro can keep polling
    // without reading past the end of the list.
    QTRY_COMPARE(f.checker.requests().value(0), QByteArray("GET http://127.0.0.1/e/?\r\n\r\n"));

    // Nothing is written before shutdown; then both files are written anew.
    QStringList expected_before = before;
    // The running app keeps this lock file in the folder. It is the only entry a start may add,
    // and it is sorted in because the lists are compared in order.
    expected_before.append(QStringLiteral(".adrio.lock"));
    expected_before.sort();
    QCOMPARE(f.entries(), expected_before);
    f.window().close();
    QCOMPARE(f.finished->count(), 1);
    const auto saved = f.reload();
    QVERIFY(saved.loaded);
    QCOMPARE(saved.settings, Settings::defaults());
}

void TestAdrioApp::start_from_loaded_settings() {
    RunningApp f;
    Settings s = Settings::defaults();
    s.screen_mode = 2;
    s.copy_template = QStringLiteral("ＦＴＰサーバー");
    s.service_name = QStringLiteral("UGTOP");
    s.poll_interval = QStringLiteral("300");
    // Positions are stored at 15 units to the pixel: 3000 / 15 = 200 and 1500 / 15 = 100, the
    // position expected below. Shutdown multiplies by 15 again when it saves.
    s.window_left = 3000;
    s.window_top = 1500;
    s.always_on_top = 1;
    s.file_output = 1;
    s.output_file = QStringLiteral("/tmp/アドリオ ip.txt");
    s.auto_reload = 1;
    s.st_kyousei = 1;
    s.st_ip_copy = 1;
    SharedState state;
    // Handed over as the current address, this comes back after the start as last_ip, while
    // current_ip is empty until a cycle has a result.
    state.current_ip = QStringLiteral("192.0.2.1");
    state.last_time = QStringLiteral("(11-11-2002 / 10:00:00)");
    f.settings = s;
    f.state = state;
    QVERIFY(f.start());

    MainWindow& w = f.window();
    AppContext& ctx = f.app->context();
    QVERIFY(w.isVisible());
    QCOMPARE(w.pos(), QPoint(200, 100));
    QCOMPARE(w.centralWidget()->height(), MainWindow::client_height_px(MainWindow::Layout::Detailed));
    QCOMPARE(w.template_text(), s.copy_template);
    QCOMPARE(w.service_text(), s.service_name);
    QCOMPARE(w.interval_text(), s.poll_interval);
    QCOMPARE(w.output_file_text(), s.output_file);
    MainMenu& menu = w.menu();
    QVERIFY(menu.menu_syousai->isChecked());
    QVERIFY(!menu.menu_kani->isChecked());
    QVERIFY(menu.menu_temae->isChecked());
    QVERIFY(menu.reload->isChecked());
    QVERIFY(menu.w_text->isChecked());
    // The whole list is compared, so the window must be put on top exactly once; a repeated call
    // would fail here.
    QCOMPARE(f.platform.topmost_calls, QList<bool>{true});
    QVERIFY(f.app->scheduler().enabled());
    QCOMPARE(ctx.reload_elapsed, std::int16_t(0));
    // These marks live in the shared state and not in the settings, which stay exactly as loaded:
    // ctx.settings still equals s below.
    QCOMPARE(ctx.state.force_detect_pending, 1.0);
    QCOMPARE(ctx.state.copy_on_start_pending, std::uint8_t(1));
    QCOMPARE(ctx.state.last_ip, QStringLiteral("192.0.2.1"));
    QCOMPARE(ctx.state.last_time, state.last_time);
    QCOMPARE(ctx.state.current_ip, QString());
    QCOMPARE(ctx.settings, s);

    QTRY_COMPARE(f.checker.requests().value(0), QByteArray("GET http://127.0.0.1\r\n\r\n"));
}

// Numbers beyond the usual ones are not treated alike. A screen_mode of 3 gives the simple layout,
// and 2 counts as on for always_on_top and auto_reload, but a file_output of 2 leaves its menu
// item unchecked although 1 checks it.
void TestAdrioApp::odd_loaded_values() {
    RunningApp f;
    Settings s = Settings::defaults();
    s.screen_mode = 3;
    s.always_on_top = 2;
    s.file_output = 2;
    s.auto_reload = 2;
    f.settings = s;
    QVERIFY(f.start());

    MainWindow& w = f.window();
    // Start-up takes both as on when they are not 0.
    QVERIFY(f.app->scheduler().enabled());
    QVERIFY(w.menu().reload->isChecked());
    QCOMPARE(w.centralWidget()->height(), MainWindow::client_height_px(MainWindow::Layout::Simple));
    QVERIFY(w.menu().menu_kani->isChecked());
    QVERIFY(w.menu().menu_temae->isChecked());
    QVERIFY(f.platform.topmost);
    QVERIFY(!w.menu().w_text->isChecked());

    w.close();
    const auto saved = f.reload();
    // The odd numbers outlive the run: showing the simple layout does not turn 3 into another
    // mode, and a checked item does not turn 2 into 1. A save that rebuilt these values from the
    // menu would lose them.
    QCOMPARE(saved.settings.screen_mode, 3.0);
    QCOMPARE(saved.settings.always_on_top, std::uint8_t(2));
}

// A start delay works through the automatic reload. The defaults leave reload off, yet with a
// delay the scheduler is enabled and auto_reload becomes 1, and that 1 is saved at the end.
void TestAdrioApp::start_delay() {
    RunningApp f;
    Settings s = Settings::defaults();
    s.start_delay = 30;
    f.settings = s;
    f.clock.set(QDateTime(QDate(2002, 11, 12), QTime(9, 5, 7)));
    QVERIFY(f.start());

    MainWindow& w = f.window();
    AppContext& ctx = f.app->context();
    QCOMPARE(w.windowTitle(), QStringLiteral("取得準備中 - アドリオ"));
    QCOMPARE(w.ip_cap_text(), QStringLiteral("取得準備中... [ディレイタイマー作動中]"));
    QVERIFY(!f.child<QLineEdit>("ip_cap")->isEnabled());
    QCOMPARE(w.log_text(), QStringLiteral("09:05:07 ディレイタイマーが有効です...\r\n"));
    QVERIFY(w.menu().reload->isChecked());
    QVERIFY(f.app->scheduler().enabled());
    QCOMPARE(ctx.settings.auto_reload, std::uint8_t(1));
    // The counter starts at 1770, that is 30 short of 1800, so the delay is expressed as the part
    // of an 1800 count that is still to run.
    QCOMPARE(ctx.reload_elapsed, std::int16_t(1800 - 30));

    // Timer2's start-up tick arms Timer1, which has nothing to send: no connection.
    QTRY_VERIFY(!f.app->acquisition().timer2().isActive());
    // A connection would reach the checker only through the event loop, so it gets one more pass
    // before the count is compared with 0.
    QCoreApplication::processEvents();
    QCOMPARE(f.checker.connection_count(), 0);

    w.close();
    QCOMPARE(f.reload().settings.auto_reload, std::uint8_t(1));
}

// Shutdown must take its values from the window and not from the settings loaded at the start:
// nothing between the typing and the close here asks for a save or a new cycle.
void TestAdrioApp::shutdown_saves_what_the_window_shows() {
    RunningApp f;
    QVERIFY(f.start_from_folder());
    MainWindow& w = f.window();
    QTRY_COMPARE(f.checker.connection_count(), 1);  // a reply is awaited while the program ends

    replace_text(f.child<QLineEdit>("time_set"), QStringLiteral("750"));
    replace_text(f.child<QLineEdit>("file_w"), QStringLiteral("出力 ip.txt"));
    replace_text(f.child<QComboBox>("tempureto")->lineEdit(), QStringLiteral("Windows Media"));
    replace_text(f.child<QComboBox>("url_list")->lineEdit(), QStringLiteral("UGTOP"));
    w.menu().menu_syousai->trigger();
    w.move(300, 200);
    // An empty work.scp is enough to show that shutdown removes the file from the folder.
    QFile script(f.path(QStringLiteral("work.scp")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.close();

    w.close();
    QCOMPARE(f.finished->count(), 1);
    QCOMPARE(f.finished->at(0).at(0).toInt(), 0);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("work.scp"))));
    QVERIFY(f.platform.boxes.isEmpty());
    QVERIFY(!f.app->acquisition().timer1().isActive());
    const auto saved = f.reload();
    QVERIFY(saved.loaded);
    QCOMPARE(saved.settings.poll_interval, QStringLiteral("750"));
    QCOMPARE(saved.settings.output_file, QStringLiteral("出力 ip.txt"));
    QCOMPARE(saved.settings.copy_template, QStringLiteral("Windows Media"));
    QCOMPARE(saved.settings.service_name, QStringLiteral("UGTOP"));
    QCOMPARE(saved.settings.screen_mode, 2.0);
    // The move to (300, 200) is saved as 300 x 15 = 4500 and 200 x 15 = 3000.
    QCOMPARE(saved.settings.window_left, 4500.0f);
    QCOMPARE(saved.settings.window_top, 3000.0f);
    QCOMPARE(saved.state.last_ip, QString());  // no result yet: the empty current address

    // Closing again, or a signal after the close, does not run shutdown a second time.
    QVERIFY(QFile::remove(f.path(settings_file::kFirstFileName)));
    f.app->shutdown(AdrioApp::EndCause::Signal);
    QCOMPARE(f.finished->count(), 1);
    QVERIFY(!QFile::exists(f.path(settings_file::kFirstFileName)));
}

void TestAdrioApp::unwritable_settings_are_reported_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<bool>("box");
    QTest::newRow("closed by the user") << int(AdrioApp::EndCause::WindowClosed) << true;
    QTest::newRow("terminated") << int(AdrioApp::EndCause::Signal) << false;
    QTest::newRow("session end") << int(AdrioApp::EndCause::SessionEnd) << false;
}

// A failed save gives exit code 1 whatever ended the program, and it does not keep the window
// open. Only the user's own close brings up a message box; a signal or the end of the session
// passes without one.
void TestAdrioApp::unwritable_settings_are_reported() {
    QFETCH(int, cause);
    QFETCH(bool, box);
    RunningApp f;
    // A folder where the first settings file should be can be neither read nor replaced.
    QVERIFY(QDir(f.folder()).mkdir(settings_file::kFirstFileName));
    QVERIFY(f.start_from_folder());

    // The user's row goes through the window's close, which covers the way from there to shutdown.
    // The other causes are handed to shutdown directly.
    if (AdrioApp::EndCause(cause) == AdrioApp::EndCause::WindowClosed)
        f.window().close();
    else
        f.app->shutdown(AdrioApp::EndCause(cause));
    QCOMPARE(f.finished->count(), 1);
    QCOMPARE(f.finished->at(0).at(0).toInt(), 1);
    QVERIFY(!f.window().isVisible());
    QCOMPARE(f.platform.boxes.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(f.platform.boxes[0].title, QStringLiteral("アドリオ"));
        QCOMPARE(f.platform.boxes[0].icon, Platform::Icon::Warning);
        // Only the text up to the first carriage return is fixed; what follows it may differ.
        QVERIFY(f.platform.boxes[0].text.startsWith(QStringLiteral("設定ファイルを保存出来ませんでした。\r")));
    }
}

void TestAdrioApp::terminate_signal_runs_shutdown() {
    RunningApp f;
    QVERIFY(f.start_from_folder());
    // This has to come before raise(): without a handler, SIGTERM's default action would end the
    // test program itself.
    f.app->install_system_shutdown_hooks();
    f.window().move(400, 300);
    ::raise(SIGTERM);
    // The wait runs the event loop, so the shutdown may come after raise() has returned.
    QTRY_COMPARE(f.finished->count(), 1);
    QVERIFY(!f.window().isVisible());
    const auto saved = f.reload();
    QVERIFY(saved.loaded);
    QCOMPARE(saved.settings.window_left, 6000.0f);
    QCOMPARE(saved.settings.window_top, 4500.0f);
}

// The mail and FTP values differ from the defaults. If the typed letters made the saved files
// unreadable, the next start would fall back to the defaults and all of these would be gone.
void TestAdrioApp::an_interval_typed_with_letters_keeps_every_setting() {
    RunningApp f;
    Settings s = Settings::defaults();
    s.mail_to = QStringLiteral("a@example.jp,b@example.jp");
    s.mail_smtp = QStringLiteral("smtp.example.jp");
    s.ftp_ip = QStringLiteral("ftp.example.jp");
    s.ftp_id = QStringLiteral("user");
    s.ftp_pw = QStringLiteral("secret");
    s.auto_reload = 1;
    s.on_mail = 1;
    f.settings = s;
    QVERIFY(f.start());
    replace_text(f.child<QLineEdit>("time_set"), QStringLiteral("300ms"));
    f.window().close();

    // Two more starts: neither falls back to the defaults, so nothing is lost.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(f.start_from_folder());
        Settings expected = s;
        // Only the interval differs: 300ms comes back as 300. The second pass starts from the
        // files the first one saved, so it shows that a reloaded set of values can be saved and
        // read again without further change.
        expected.poll_interval = QStringLiteral("300");
        QCOMPARE(f.app->context().settings, expected);
        f.window().close();
    }
}

void TestAdrioApp::the_reacquire_button_starts_a_cycle() {
    RunningApp f;
    QVERIFY(f.start_from_folder());
    QTRY_COMPARE(f.checker.connection_count(), 1);
    // A counter of 1000 and an older log line make the button's resets visible: afterwards the
    // counter is 0 and the log holds the new cycle's first entry alone.
    f.app->context().reload_elapsed = 1000;
    f.window().append_log(QStringLiteral("older line\r\n"));

    QTest::mouseClick(f.child<QPushButton>("Command8"), Qt::LeftButton);
    QCOMPARE(f.app->context().reload_elapsed, std::int16_t(0));
    QCOMPARE(f.window().log_text(), line(QStringLiteral("13:15:12"), QStringLiteral("127.0.0.1に対してコネクションを要求しました...")));
    QTRY_COMPARE(f.checker.connection_count(), 2);
}

// A refused start must leave no trace on the running app: no new or rewritten file, no connection,
// no change to the topmost state, only a box on its own platform.
void TestAdrioApp::second_instance_is_refused() {
    RunningApp f;
    Settings s = Settings::defaults();
    s.service_name = QStringLiteral("UGTOP");
    f.settings = s;
    QVERIFY(f.start());
    QTRY_COMPARE(f.checker.connection_count(), 1);
    const QStringList entries = f.entries();
    const QDateTime first_written = QFileInfo(f.path(settings_file::kFirstFileName)).lastModified();

    // A platform of its own keeps the second app's boxes apart from the first one's. It is
    // declared before the app that reports to it, so it also outlives that app.
    TestPlatform second_platform;
    AdrioApp second(f.folder(), second_platform, f.clock, f.endpoints());
    QVERIFY(!second.start());
    QCOMPARE(second_platform.boxes.size(), 1);
    QCOMPARE(second_platform.boxes[0].icon, Platform::Icon::Information);
    QCOMPARE(second_platform.boxes[0].title, QStringLiteral("アドリオ"));
    QCOMPARE(second_platform.boxes[0].text, QStringLiteral("二重起動は出来ません。"));
    QCOMPARE(second_platform.boxes[0].buttons, Platform::Buttons::Ok);
    QVERIFY(second_platform.topmost_calls.isEmpty());
    QCOMPARE(f.entries(), entries);
    QCOMPARE(QFileInfo(f.path(settings_file::kFirstFileName)).lastModified(), first_written);
    QCOMPARE(f.checker.connection_count(), 1);
    // An app whose start was refused must not save: its values would overwrite the files of the
    // app that is running.
    second.shutdown(AdrioApp::EndCause::Signal);  // nothing was started, nothing to save
    QCOMPARE(QFileInfo(f.path(settings_file::kFirstFileName)).lastModified(), first_written);

    // Once the first has ended, the folder is free again.
    f.window().close();
    // f still holds the first app object at this point, so it is the shutdown that frees the
    // folder, not the object's destruction.
    TestPlatform third_platform;
    AdrioApp third(f.folder(), third_platform, f.clock, f.endpoints());
    QVERIFY(third.start());
    QVERIFY(third_platform.boxes.isEmpty());
}

void TestAdrioApp::end_to_end_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("UGTOP") << QStringLiteral("UGTOP") << checker_page_with(kAddress) << QByteArray("GET http://127.0.0.1\r\n\r\n");
    QTest::newRow("診断くん") << QStringLiteral("診断くん") << shindan_page()
                          << QByteArray("GET http://127.0.0.1/e/?\r\n\r\n");
}

// Follows one successful cycle from the request to the saved address. The services differ in the
// path they ask for and in where the page holds the address; everything after the cut must come
// out the same.
void TestAdrioApp::end_to_end() {
    QFETCH(QString, service);
    QFETCH(QString, page);
    QFETCH(QByteArray, request);
    RunningApp f;
    // The mode and the page have to be set before the start, because the first cycle begins at
    // once.
    f.checker.set_mode(CheckerServer::Mode::Answer);
    f.checker.set_reply(page);
    Settings s = Settings::defaults();
    s.service_name = service;
    s.copy_template = QStringLiteral("ＨＴＴＰサーバー");
    s.poll_interval = QStringLiteral("100");
    f.settings = s;
    QVERIFY(f.start());
    MainWindow& w = f.window();

    // The title is the one result waited for; the rest is compared directly once it shows the
    // address.
    QTRY_COMPARE(w.windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
    QCOMPARE(f.checker.requests().value(0), request);
    QCOMPARE(f.app->context().state.current_ip, kAddress);
    QCOMPARE(w.ip_cap_text(), QStringLiteral("http://") + kAddress);
    QVERIFY(f.child<QLineEdit>("ip_cap")->isEnabled());
    QCOMPARE(w.response_text(), page + QStringLiteral("\r\n"));
    const QString t = QStringLiteral("13:15:12");
    const QString host = QStringLiteral("127.0.0.1");
    QCOMPARE(w.log_text(), line(t, host + QStringLiteral("に対してコネクションを要求しました...")) +
                               line(t, host + QStringLiteral("に対してHTTPリクエストを要求しました...")) +
                               line(t, host + QStringLiteral("からの応答文を受信しました")) +
                               line(t, host + QStringLiteral("からコネクションを切断しました...")) +
                               line(t, QStringLiteral("IPアドレスの取得に成功！")));

    // The LAN button comes alive with the result.
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("Command6"))->isEnabled());
    w.close();
    // Shutdown stores the current address, and reading the files gives it back as last_ip.
    QCOMPARE(f.reload().state.last_ip, kAddress);
}

void TestAdrioApp::cut_that_is_not_an_address_goes_nowhere_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("cut");

    // The first cut is an address with one letter too many, the second is markup where the address
    // should stand. Both are found at the right place on the page, so only a check of the cut text
    // itself can refuse them.
    QTest::newRow("UGTOP") << QStringLiteral("UGTOP")
                           << CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  203.0.113.5x</b>"))
                           << QStringLiteral("203.0.113.5x");
    QTest::newRow("診断くん") << QStringLiteral("診断くん")
                          << CheckerServer::page_with_marker_at(
                                 400, QStringLiteral("REMOTE_ADDR</th><td>     <b>x</b>｡</td>"))
                          << QStringLiteral("<b>x</b>");
}

// File output, upload, mail and the notice are all switched on, so a cut passed on unchecked would
// show up in at least one of the places looked at below.
void TestAdrioApp::cut_that_is_not_an_address_goes_nowhere() {
    QFETCH(QString, service);
    QFETCH(QString, page);
    QFETCH(QString, cut);
    RunningApp f;
    f.checker.set_mode(CheckerServer::Mode::Answer);
    f.checker.set_reply(page);
    Settings s = Settings::defaults();
    s.service_name = service;
    s.poll_interval = QStringLiteral("100");
    s.file_output = 1;
    s.output_file = QStringLiteral("ip.txt");
    s.auto_reload = 1;
    s.on_crt = 1;
    s.on_web = 1;
    s.on_mail = 1;
    s.mail_err_chk = 1;
    SharedState saved;
    saved.current_ip = QStringLiteral("198.51.100.3");
    f.settings = s;
    f.state = saved;
    QVERIFY(f.start());
    QStringList uploads;
    QStringList mails;  // the address and the log each mail would carry
    // Both functions only record what they are called for. They must be in place before the wait
    // below lets the reply in.
    f.app->receivers().page_upload().set_upload([&](const AddressChange& change) {
        uploads.append(change.ip);
        return QString();
    });
    f.app->receivers().mail().set_send(
        [&](const AddressChange*) { mails.append(f.app->context().state.current_ip + f.window().log_text()); });
    MainWindow& w = f.window();

    QTRY_COMPARE(w.windowTitle(), QStringLiteral("取得エラー - アドリオ"));
    // The error mail goes out with the failure marker and the log, neither holding the cut.
    QCOMPARE(mails.size(), 1);
    QVERIFY(mails.first().startsWith(QStringLiteral("127.0.0.1")));
    QVERIFY(!mails.first().contains(cut));
    QVERIFY(uploads.isEmpty());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("ip.txt"))));
    QCOMPARE(w.ip_cap_text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!w.log_text().contains(cut));
    QVERIFY(f.app->notice().window() == nullptr);
    // In memory the failed cycle leaves the last address alone. The file gets the current one, by
    // now the failure marker, which is why reading it back after the close gives a different
    // last_ip.
    QCOMPARE(f.app->context().state.last_ip, QStringLiteral("198.51.100.3"));

    w.close();
    QCOMPARE(f.reload().state.last_ip, QStringLiteral("127.0.0.1"));
    // Looks through every file in the folder, whatever its name, for the cut in its CP932 bytes.
    for (const QString& name : f.entries()) {
        QFile file(f.path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(cp932::encode(cut)), qPrintable(name));
    }
}

void TestAdrioApp::typed_url_is_asked_at_the_next_cycle_and_saved() {
    RunningApp f;
    TextServiceServer service;  // plain HTTP
    // The body ends in a line feed, but the title must show the address without it.
    service.set_reply("198.51.100.42\n");
    QVERIFY(service.listen_on_loopback());
    Settings s = Settings::defaults();
    s.poll_interval = QStringLiteral("100");
    f.settings = s;
    QVERIFY(f.start());
    f.window().show();

    const QString url = service.url(QStringLiteral("/my-ip")).toString();
    auto* url_list = f.child<QComboBox>("url_list");
    // The loaded service name has to be selected first, or the URL would be typed into it and name
    // no server.
    url_list->lineEdit()->selectAll();
    type_text(url_list->lineEdit(), url);
    QCOMPARE(service.connection_count(), 0);  // typing starts nothing
    QTest::mouseClick(f.child<QPushButton>("Command8"), Qt::LeftButton);

    QTRY_COMPARE(f.window().windowTitle(), QStringLiteral("198.51.100.42 - アドリオ"));
    QCOMPARE(service.requests().size(), 1);
    // A typed URL gets an ordinary HTTP/1.1 request for its path. The two named services are asked
    // with a bare request line that holds the full URL and no version.
    QVERIFY(service.requests().first().startsWith("GET /my-ip HTTP/1.1\r\n"));
    QVERIFY(f.window().log_text().endsWith(line(QStringLiteral("13:15:12"), QStringLiteral("IPアドレスの取得に成功！"))));
    f.window().close();
    // The URL is saved in the same field as a service name, so the next start would find it there.
    QCOMPARE(f.reload().settings.service_name, url);
}

// The class is declared in this source file, so the moc output has to be included after it;
// otherwise the code behind Q_OBJECT would be missing at link time.
QTEST_MAIN(TestAdrioApp)
#include "test_adrio_app.moc"
