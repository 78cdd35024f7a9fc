/*
 * Drives the main window through its own controls and checks what reaches the settings, the log,
 * the clipboard and the screen. Each test builds a fresh Fixture, in which a hand-driven clock
 * fixes the log times and a recording platform stands in for the desktop. An acquisition engine is
 * added by attach_engine() only where a test needs one, with a local checker server behind it when
 * a reply is to be parsed. Combo boxes are used in two ways that the window must tell apart:
 * choose() clicks a list entry, which takes effect at once, while retype() only edits the text.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QFocusEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <limits>
#include <memory>

#include "acquisition/acquisition.h"
#include "core/clock.h"
#include "net/tcp_client.h"
#include "support/checker_server.h"
#include "support/controls.h"
#include "support/layout_check.h"
#include "support/test_platform.h"
#include "support/typing.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"
#include "ui/twips.h"

namespace {

// The engine needs a receiver for address changes and notice mails. This one drops both, so a test
// sees only what the window itself does.
class IgnoredOutcomes final : public AcquisitionOutcomes {
public:
    void handle_change(const AddressChange&) override {}
    void send_notice_mail() override {}
};

// A window on a fresh context, with a real acquisition engine behind it when asked for.
struct Fixture {
    // Stands still until a test advances it, which is why expected log lines can name 13:15:12.
    // The members below build on one another in this order: the context takes the clock, and the
    // window takes the context and the platform.
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    AppContext ctx{QStringLiteral("/nonexistent"), clock};
    TestPlatform platform;
    MainWindow window{ctx, platform};
    IgnoredOutcomes outcomes;
    // Declared last and so destroyed first, while the context, window and outcomes it was given
    // still exist. Stays empty in tests that never call attach_engine().
    std::unique_ptr<Acquisition> acquisition;

    // Points both services at this machine, so no test reaches the real ones. Tests that only look
    // at the selected profile pass port 1, as they send no request.
    void attach_engine(quint16 port) {
        ServiceEndpoints endpoints;
        endpoints.ugtop_host = QStringLiteral("127.0.0.1");
        endpoints.shindan_host = QStringLiteral("127.0.0.1");
        endpoints.port = port;
        acquisition = std::make_unique<Acquisition>(ctx, window, outcomes, endpoints);
        // A second step, because the engine is constructed with the window and the window can
        // learn of the engine only afterwards.
        window.attach_acquisition(*acquisition);
    }

    template <typename W>
    W* child(const char* name) { return control<W>(&window, name); }
    QComboBox* tempureto() { return child<QComboBox>("tempureto"); }

    // Chooses a list entry as the user does: opens the list and clicks the entry.
    void choose(QComboBox* combo, const QString& entry) {
        const int index = combo->findText(entry);
        // Ends the run, since a QVERIFY in a helper would return only from the helper and the test
        // would carry on without its choice.
        if (index < 0) qFatal("no entry");
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        // The entry's rectangle is reliable only once the popup is on screen and laid out, so the
        // wait comes before visualRect().
        if (!QTest::qWaitForWindowExposed(list->window())) qFatal("the list did not open");
        const QPoint at = list->visualRect(list->model()->index(index, 0)).center();
        // Sent to the viewport, the child widget in which an item view receives its mouse events
        // and to which visualRect() relates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // The popup closes after the click; going on earlier could send the test's next input to
        // the list.
        QTRY_VERIFY(!list->isVisible());
    }
};

QString log_line_at(const QString& time, const QString& message) { return time + u' ' + message + QStringLiteral("\r\n"); }

}  // namespace

// Qt Test runs the slots in the order they are declared here, not in the order of the definitions
// below.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_tray_shows_and_copies_the_ipv6_address();
    void layout_geometry_data();
    void layout_geometry();
    void layout_switch_keeps_corner_and_marks();
    void the_panes_show_what_was_written_before_they_were_built();
    void created_state();
    void etched_lines_are_painted();
    void copy_templates_data();
    void copy_templates();
    void typed_template_waits_for_next_apply();
    void template_is_ignored_while_acquiring();
    void clipboard_copy_and_log();
    void lan_address_button();
    void clear_button_empties_output_file();
    void always_on_top_toggles_data();
    void always_on_top_toggles();
    void output_file_toggle_data();
    void output_file_toggle();
    void control_edits_reach_settings();
    void service_click_selects_profile();
    void a_line_without_break_points_wraps_anywhere_in_the_panes_data();
    void a_line_without_break_points_wraps_anywhere_in_the_panes();
    void a_position_far_beyond_the_screen_stops_at_its_edge();
    void only_a_choice_from_the_list_is_a_click_data();
    void only_a_choice_from_the_list_is_a_click();
};

void TestMainWindow::layout_geometry_data() {
    // Carried as an int, so the enum needs no registration as a meta type.
    QTest::addColumn<int>("layout");
    QTest::addColumn<QSize>("client");
    QTest::newRow("simple") << int(MainWindow::Layout::Simple) << QSize(262, 114);
    QTest::newRow("detailed") << int(MainWindow::Layout::Detailed) << QSize(262, 520);
}

void TestMainWindow::layout_geometry() {
    QFETCH(int, layout);
    QFETCH(QSize, client);
    Fixture f;
    f.window.set_layout(MainWindow::Layout(layout));
    f.window.show();
    // Sizes and positions are compared only after the window is on screen, when the layout has
    // been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    QCOMPARE(f.window.centralWidget()->size(), client);
    QCOMPARE(f.window.width(), 262);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
    QVERIFY(f.window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!f.window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Puts a long caption in place first, so that the check for cut-off texts covers it too.
    f.window.set_reload_time_caption(QStringLiteral("(次回再取得 30分後）"));
    QCOMPARE(texts_cut_off(&f.window), QStringList());

    // Controls at their twip positions / 15, relative to the client area (or to Frame1).
    QCOMPARE(f.child<QLineEdit>("ip_cap")->geometry(), QRect(8, 24, 249, 21));
    // Exact rectangles are compared rather than containment: this button covers x 200 to 264 in a
    // client area 262 pixels wide.
    QCOMPARE(f.child<QPushButton>("Command5")->geometry(), QRect(200, 56, 65, 25));
    QCOMPARE(f.tempureto()->geometry(), QRect(8, 84, 121, 21));
    QCOMPARE(f.child<QLineEdit>("file_w")->geometry(), QRect(16, 208, 241, 18));

    // The simple layout ends below the template box and above Line1 (y 120); the response frame
    // below it is built only once the detailed layout shows it.
    const int client_bottom = f.window.centralWidget()->height();
    if (MainWindow::Layout(layout) == MainWindow::Layout::Simple) {
        // QRect::bottom() is the last row inside, here 84 + 21 - 1 = 104, so the client height of
        // 114 lies between 104 and 120.
        QVERIFY(client_bottom >= f.tempureto()->geometry().bottom());
        QVERIFY(client_bottom <= 120);
        // Looked up with findChild() directly, because finding nothing is the expected result.
        QVERIFY(f.window.findChild<QGroupBox*>(QStringLiteral("Frame1")) == nullptr);
        return;
    }
    QCOMPARE(f.child<QGroupBox>("Frame1")->geometry(), QRect(8, 232, 257, 273));
    QVERIFY(f.child<QGroupBox>("Frame1")->isVisible());
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->geometry(), QRect(8, 32, 241, 129));
    // Confirms that the rectangle above is relative to the frame and not to the client area.
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->parentWidget(), f.child<QGroupBox>("Frame1"));
    // The frame's last row is 232 + 273 - 1 = 504, above the client height of 520.
    QVERIFY(client_bottom > f.child<QGroupBox>("Frame1")->geometry().bottom());
}

// The two panes do not exist in the simple layout, so the window has to keep log and response text
// itself and hand them over when the detailed layout builds the panes.
void TestMainWindow::the_panes_show_what_was_written_before_they_were_built() {
    Fixture f;
    f.window.show();
    f.window.replace_log(QStringLiteral("09:05:07 first\r\n"));
    f.window.append_log(QStringLiteral("09:05:08 second\r\n"));
    f.window.set_response_text(QStringLiteral("<html>reply</html>\r\n"));
    f.window.set_layout(MainWindow::Layout::Detailed);
    // The pane joins lines with a bare \n and shows no break after the last one, while log_text()
    // keeps every \r\n as written.
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->toPlainText(), QStringLiteral("09:05:07 first\n09:05:08 second"));
    QCOMPARE(f.child<QPlainTextEdit>("Text2")->toPlainText(), QStringLiteral("<html>reply</html>"));
    // With the pane built, a new line has to reach both the pane and the window's own copy of the
    // log.
    f.window.append_log(QStringLiteral("09:05:09 third\r\n"));
    QVERIFY(f.child<QPlainTextEdit>("Text4")->toPlainText().endsWith(QStringLiteral("third")));
    QCOMPARE(f.window.log_text(), QStringLiteral("09:05:07 first\r\n09:05:08 second\r\n09:05:09 third\r\n"));
}

void TestMainWindow::layout_switch_keeps_corner_and_marks() {
    Fixture f;
    // A position away from the origin, so that a switch which moved the window would be noticed.
    f.window.move(139, 81);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    MainMenu& menu = f.window.menu();

    menu.menu_syousai->trigger();
    // The setting records the layout as a number: 2 for detailed, 1 for simple.
    QCOMPARE(f.ctx.settings.screen_mode, 2.0);
    QCOMPARE(f.window.centralWidget()->height(), 520);
    QVERIFY(menu.menu_syousai->isChecked());
    QVERIFY(!menu.menu_kani->isChecked());
    QCOMPARE(f.window.pos(), QPoint(139, 81));

    menu.menu_syousai->trigger();  // choosing the checked item again keeps its mark
    QVERIFY(menu.menu_syousai->isChecked());

    menu.menu_kani->trigger();
    QCOMPARE(f.ctx.settings.screen_mode, 1.0);
    QCOMPARE(f.window.centralWidget()->height(), 114);
    QVERIFY(menu.menu_kani->isChecked());
    QVERIFY(!menu.menu_syousai->isChecked());
    QCOMPARE(f.window.pos(), QPoint(139, 81));
}

void TestMainWindow::created_state() {
    Fixture f;
    QCOMPARE(f.window.objectName(), QStringLiteral("adrio"));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("アドリオ"));
    QCOMPARE(f.tempureto()->currentText(), QStringLiteral("IPアドレス"));
    QCOMPARE(f.tempureto()->count(), 3);
    QVERIFY(f.tempureto()->isEditable());
    QCOMPARE(f.window.service_text(), QStringLiteral("UGTOP"));
    QCOMPARE(f.window.interval_text(), QStringLiteral("500"));
    QCOMPARE(f.window.output_file_text(), QStringLiteral("C:\\ip.txt"));
    // The LAN address button starts disabled; lan_address_button() has to enable it before
    // clicking.
    QVERIFY(!f.child<QPushButton>("Command6")->isEnabled());
    QCOMPARE(f.child<QPushButton>("Command8")->text(), QStringLiteral("再取得"));

    MainMenu& menu = f.window.menu();
    QVERIFY(menu.menu_kani->isChecked());
    QCOMPARE(menu.menu_tray->text(), QStringLiteral("トレイに入れる(&T)"));
    QVERIFY(menu.menu_tray->isEnabled());
    QVERIFY(menu.w_text->isEnabled());
    QVERIFY(menu.menu_temae->isEnabled());
    QVERIFY(menu.reload->isCheckable());
    QVERIFY(menu.reload->isEnabled());
}

void TestMainWindow::etched_lines_are_painted() {
    Fixture f;
    f.window.set_layout(MainWindow::Layout::Detailed);
    // Arguments are in twips, 15 to a pixel: 1800 is y 120, and 6360 and 7440 are 424 and 496
    // pixels. Both lines run past the client area's width of 262, so they must reach its right
    // edge.
    f.window.draw_etched_line(0, 0, 6360);
    f.window.draw_etched_line(0, 1800, 7440);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    QWidget* client = f.window.centralWidget();
    // grab() renders the client area together with its child widgets, so the image shows the line
    // controls lying over the painted lines.
    const QImage image = client->grab().toImage();
    const QColor line = client->palette().color(QPalette::WindowText);
    const QColor highlight = client->palette().color(QPalette::Light);
    // The line controls Line2 (y 0) and Line1 (1800 twips, y 120) in the default line colour lie
    // over the etched lines' shadow; the highlight shows 20 twips lower, across the whole width.
    for (int x : {0, 130, 261}) {
        QCOMPARE(image.pixel(x, 120), line.rgb());
        QCOMPARE(image.pixel(x, 121), highlight.rgb());
        QCOMPARE(image.pixel(x, 0), line.rgb());
        QCOMPARE(image.pixel(x, 1), highlight.rgb());
    }
    // Row 120 is the line and row 121 the highlight. Row 122 must not have the line's colour
    // again, or the line would be too thick.
    QVERIFY(image.pixel(130, 122) != line.rgb());
    // One pixel wider than 7440 / 15 = 496, and 425 against 424 for Line2, as the end pixel
    // belongs to the line.
    QCOMPARE(f.window.findChild<QWidget*>(QStringLiteral("Line1"))->geometry(), QRect(0, 120, 497, 1));
    QCOMPARE(f.window.findChild<QWidget*>(QStringLiteral("Line2"))->geometry(), QRect(0, 0, 425, 1));

}

void TestMainWindow::copy_templates_data() {
    QTest::addColumn<QString>("chosen");  // a list entry, chosen
    QTest::addColumn<QString>("typed");  // or a text typed, followed by the next apply
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    const QString ip = QStringLiteral("192.0.2.7");
    const QString before = QStringLiteral("before");
    QTest::newRow("http") << QStringLiteral("ＨＴＴＰサーバー") << QString() << ip << QStringLiteral("http://192.0.2.7");
    QTest::newRow("ftp") << QStringLiteral("ＦＴＰサーバー") << QString() << ip << QStringLiteral("ftp://192.0.2.7");
    QTest::newRow("address") << QStringLiteral("IPアドレス") << QString() << ip << ip;
    // A known template that is not among the three list entries, so it can be reached only by
    // typing.
    QTest::newRow("windows media typed") << QString() << QStringLiteral("Windows Media") << ip
                                         << QStringLiteral("http://192.0.2.7:8080");
    // The name has to match exactly. Half-width letters, another case or a trailing blank match no
    // template, and the copy string stays as it was.
    QTest::newRow("half-width HTTP typed") << QString() << QStringLiteral("HTTPサーバー") << ip << before;
    QTest::newRow("other case typed") << QString() << QStringLiteral("windows media") << ip << before;
    QTest::newRow("trailing blank typed") << QString() << QStringLiteral("IPアドレス ") << ip << before;
    QTest::newRow("http before any address") << QStringLiteral("ＨＴＴＰサーバー") << QString() << QString()
                                             << QStringLiteral("http://");
    QTest::newRow("windows media before any address") << QString() << QStringLiteral("Windows Media") << QString()
                                                      << QStringLiteral("http://:8080");
    QTest::newRow("address before any address") << QStringLiteral("IPアドレス") << QString() << QString() << QString();
}

void TestMainWindow::copy_templates() {
    QFETCH(QString, chosen);
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    Fixture f;
    f.ctx.state.current_ip = address;
    // A marker text: still finding it at the end means no template was applied.
    f.window.set_ip_cap_text(QStringLiteral("before"));
    if (!chosen.isEmpty()) {
        f.choose(f.tempureto(), chosen);
    } else {
        retype(f.tempureto()->lineEdit(), typed);
        // Typing stores the name in the settings straight away, but the copy string waits for the
        // apply call below.
        QCOMPARE(f.ctx.settings.copy_template, typed);
        f.window.apply_copy_template();
    }
    QCOMPARE(f.window.ip_cap_text(), expected);
}

void TestMainWindow::typed_template_waits_for_next_apply() {
    Fixture f;
    f.ctx.state.current_ip = QStringLiteral("192.0.2.7");
    f.choose(f.tempureto(), QStringLiteral("ＨＴＴＰサーバー"));
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("http://192.0.2.7"));

    // The address text is still the one made by the HTTP choice, so any early use of the typed
    // template would show as a changed text.
    retype(f.tempureto()->lineEdit(), QStringLiteral("Windows Media"));
    // By default an editable QComboBox adds its text as a new entry on Return; the count below
    // checks that this one does not.
    QTest::keyClick(f.tempureto()->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.tempureto()->currentText(), QStringLiteral("Windows Media"));
    QCOMPARE(f.tempureto()->count(), 3);  // typed text is not added to the list
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("http://192.0.2.7"));

    f.window.apply_copy_template();  // what the next acquisition does
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("http://192.0.2.7:8080"));
}

void TestMainWindow::template_is_ignored_while_acquiring() {
    CheckerServer server;
    server.set_reply(CheckerServer::page_with_marker_at(150, QStringLiteral("IP =  192.0.2.9</b>")));
    // The server must be listening before its port can be handed to the engine.
    QVERIFY(server.listen());
    Fixture f;
    f.attach_engine(server.port());
    f.window.set_service_text(QStringLiteral("UGTOP"));
    // Setting the combo's text does not select a profile by itself, so the engine is told to read
    // the service name.
    f.acquisition->select_service();
    f.window.set_interval_text(QStringLiteral("1000"));
    f.ctx.state.current_ip = QStringLiteral("192.0.2.7");

    // Started, request not yet sent.
    f.acquisition->start_acquisition();
    QCOMPARE(f.acquisition->state().request_pending, std::uint8_t(1));
    f.choose(f.tempureto(), QStringLiteral("ＨＴＴＰサーバー"));
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("IPアドレスを取得しています..."));

    // Reply in, not yet parsed.
    QTRY_VERIFY(!f.window.response_text().isEmpty());
    // Stops the engine between receiving and parsing, so the second choice falls into that gap.
    // The test then runs the next step by hand.
    f.acquisition->timer1().stop();
    QCOMPARE(f.acquisition->state().response_received, std::uint8_t(1));
    f.choose(f.tempureto(), QStringLiteral("ＦＴＰサーバー"));
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("IPアドレスを取得しています..."));

    // The parse applies the template chosen meanwhile.
    f.acquisition->timer1_tick();
    QCOMPARE(f.ctx.state.current_ip, QStringLiteral("192.0.2.9"));
    // Of the two choices the later one counts, and it is joined with the address just parsed.
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("ftp://192.0.2.9"));
}

void TestMainWindow::clipboard_copy_and_log() {
    Fixture f;
    f.window.replace_log(log_line_at(QStringLiteral("13:15:10"), QStringLiteral("first")));
    f.window.set_ip_cap_text(QStringLiteral("192.0.2.7"));
    f.window.show();
    auto* copy = f.child<QPushButton>("Command5");

    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(f.platform.clipboard, QStringLiteral("192.0.2.7"));

    // The user edits the copy string; the edited text is what is copied.
    auto* ip_cap = f.child<QLineEdit>("ip_cap");
    ip_cap->setFocus();
    // Puts the cursor behind the text without selecting it, so the port is appended and does not
    // replace the address.
    ip_cap->end(false);
    type_text(ip_cap, QStringLiteral(":21"));
    // Moves the second log line from 13:15:12 to 13:15:17, which lets the two copies be told
    // apart.
    f.clock.advance_seconds(5);
    QTest::mouseClick(copy, Qt::LeftButton);

    QCOMPARE(f.platform.clipboard_writes, QStringList({QStringLiteral("192.0.2.7"), QStringLiteral("192.0.2.7:21")}));
    const QString copied = QStringLiteral("IPアドレスをクリップボードにコピーしました...");
    QCOMPARE(f.window.log_text(), log_line_at(QStringLiteral("13:15:10"), QStringLiteral("first")) +
                                      log_line_at(QStringLiteral("13:15:12"), copied) +
                                      log_line_at(QStringLiteral("13:15:17"), copied));
    // The panes are built only now, after the lines were logged, and must show them all.
    f.window.set_layout(MainWindow::Layout::Detailed);
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->toPlainText(),
             QStringLiteral("13:15:10 first\n13:15:12 %1\n13:15:17 %1").arg(copied));
}

void TestMainWindow::lan_address_button() {
    Fixture f;
    // Chosen while there is no address yet; the button below has to apply the same template again
    // to the LAN address.
    f.choose(f.tempureto(), QStringLiteral("ＨＴＴＰサーバー"));
    f.ctx.state.current_ip = QStringLiteral("192.0.2.7");
    f.window.set_ip_cap_look(true, 14);
    f.window.set_lan_button_enabled(true);
    const QString log_before = f.window.log_text();
    f.window.show();

    QTest::mouseClick(f.child<QPushButton>("Command6"), Qt::LeftButton);
    // Depends on the machine running the test, so the expected address is asked for instead of
    // written down.
    const QString lan = TcpClient::local_ip();
    QCOMPARE(f.ctx.state.current_ip, lan);
    QCOMPARE(f.window.windowTitle(), lan + QStringLiteral(" - アドリオ"));
    QCOMPARE(f.window.ip_cap_text(), QStringLiteral("http://") + lan);
    // Showing the LAN address is not logged, unlike copying to the clipboard.
    QCOMPARE(f.window.log_text(), log_before);
    QVERIFY(f.child<QLineEdit>("ip_cap")->isEnabled());
}

void TestMainWindow::clear_button_empties_output_file() {
    Fixture f;
    f.window.set_output_file_text(QStringLiteral("/tmp/ip.txt"));
    f.window.show();
    QTest::mouseClick(f.child<QPushButton>("Command7"), Qt::LeftButton);
    QCOMPARE(f.window.output_file_text(), QString());
    // Clearing by button must reach the settings just as typing does, not only empty the field.
    QCOMPARE(f.ctx.settings.output_file, QString());
}

void TestMainWindow::always_on_top_toggles_data() {
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QList<bool>>("calls");  // start-up's call, then two toggles
    QTest::addColumn<QList<int>>("values");  // always_on_top after each toggle
    QTest::newRow("from 0") << 0 << QList<bool>{false, true, false} << QList<int>{1, 0};
    QTest::newRow("from 1") << 1 << QList<bool>{true, false, true} << QList<int>{0, 1};
    // A stored 2 counts as on at start-up, but the first toggle turns it into 1, not 0. The
    // platform therefore gets true, then true again, then false.
    QTest::newRow("from 2") << 2 << QList<bool>{true, true, false} << QList<int>{1, 0};
}

void TestMainWindow::always_on_top_toggles() {
    QFETCH(int, loaded);
    QFETCH(QList<bool>, calls);
    QFETCH(QList<int>, values);
    Fixture f;
    f.ctx.settings.always_on_top = static_cast<std::uint8_t>(loaded);
    QAction* item = f.window.menu().menu_temae;

    f.window.apply_always_on_top();
    // At start-up any value other than 0 puts the mark on the item.
    QCOMPARE(item->isChecked(), loaded != 0);
    for (int value : values) {
        item->trigger();
        QCOMPARE(int(f.ctx.settings.always_on_top), value);
        QCOMPARE(item->isChecked(), value == 1);
        QCOMPARE(f.platform.topmost, value == 1);
    }
    // The whole history is compared, so a missing or doubled call to the platform fails even when
    // the last state is right.
    QCOMPARE(f.platform.topmost_calls, calls);
}

void TestMainWindow::output_file_toggle_data() {
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("after_first");
    QTest::newRow("off") << 0 << 1;
    QTest::newRow("on") << 1 << 0;
    // Any value other than 0 toggles to 0 here, so a loaded 2 goes to 0 and then to 1. The
    // always-on-top setting differs: there 2 goes to 1.
    QTest::newRow("other value") << 2 << 0;
}

void TestMainWindow::output_file_toggle() {
    QFETCH(int, loaded);
    QFETCH(int, after_first);
    Fixture f;
    f.ctx.settings.file_output = static_cast<std::uint8_t>(loaded);
    QAction* item = f.window.menu().w_text;
    item->trigger();
    QCOMPARE(int(f.ctx.settings.file_output), after_first);
    QCOMPARE(item->isChecked(), after_first == 1);
    item->trigger();
    QCOMPARE(int(f.ctx.settings.file_output), 1 - after_first);
    QCOMPARE(item->isChecked(), after_first == 0);
}

void TestMainWindow::control_edits_reach_settings() {
    Fixture f;
    f.window.show();
    auto* time_set = f.child<QLineEdit>("time_set");
    // Selected first, so that the typing replaces the default text instead of adding to it.
    time_set->selectAll();
    type_text(time_set, QStringLiteral("25x"));
    // The setting takes the text as typed; the edit itself does not reject the letter.
    QCOMPARE(f.ctx.settings.poll_interval, QStringLiteral("25x"));

    auto* file_w = f.child<QLineEdit>("file_w");
    file_w->selectAll();
    type_text(file_w, QStringLiteral("ip out.txt"));
    QCOMPARE(f.ctx.settings.output_file, QStringLiteral("ip out.txt"));

    auto* url_list = f.child<QComboBox>("url_list");
    // The service combo accepts a name that is not in its list.
    retype(url_list->lineEdit(), QStringLiteral("自分のサーバー"));
    QCOMPARE(f.ctx.settings.service_name, QStringLiteral("自分のサーバー"));
    QCOMPARE(f.window.service_text(), QStringLiteral("自分のサーバー"));

    f.choose(f.tempureto(), QStringLiteral("ＦＴＰサーバー"));
    QCOMPARE(f.ctx.settings.copy_template, QStringLiteral("ＦＴＰサーバー"));
}

void TestMainWindow::only_a_choice_from_the_list_is_a_click_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("applied");
    QTest::newRow("typed, then Return") << "return" << false;
    QTest::newRow("typed, then the field left") << "leave" << false;
    QTest::newRow("chosen with the arrow key") << "arrow" << true;
    QTest::newRow("chosen from the list") << "list" << true;
}

void TestMainWindow::only_a_choice_from_the_list_is_a_click() {
    QFETCH(QString, how);
    Fixture f;
    f.attach_engine(1);
    // Gives the profile a known start, "IP =", against which a choice shows up as REMOTE_ADDR.
    f.acquisition->select_service();  // UGTOP, the combo's text at creation
    f.window.show();
    f.ctx.state.current_ip = QStringLiteral("192.0.2.7");
    f.window.set_ip_cap_text(QStringLiteral("192.0.2.7"));
    auto* url_list = f.child<QComboBox>("url_list");
    QComboBox* tempureto = f.tempureto();
    // Entry 1 is the HTTP template in one combo and the service with the REMOTE_ADDR marker in the
    // other, so one loop checks both kinds of effect.
    for (QComboBox* combo : {tempureto, url_list}) {
        if (how == "list") {
            f.choose(combo, combo->itemText(1));
            continue;
        }
        if (how == "arrow") {
            // Starts from the first entry so that one press of Down lands on entry 1. Setting the
            // index from code is no user choice and does not emit activated().
            combo->setCurrentIndex(0);
            QTest::keyClick(combo, Qt::Key_Down);
            continue;
        }
        retype(combo->lineEdit(), combo->itemText(1));
        if (how == "return") QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        // Sent straight to the field, so leaving it does not depend on the test window really
        // holding the keyboard focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(combo->lineEdit(), &out);
    }
    QFETCH(bool, applied);
    QCOMPARE(f.window.ip_cap_text(), applied ? QStringLiteral("http://192.0.2.7") : QStringLiteral("192.0.2.7"));
    QCOMPARE(f.acquisition->profile().start_marker, applied ? QStringLiteral("REMOTE_ADDR") : QStringLiteral("IP ="));
    // Entry 1 is shown whichever way was used, so the display alone does not tell typing from
    // choosing.
    QCOMPARE(tempureto->currentText(), QStringLiteral("ＨＴＴＰサーバー"));
}

void TestMainWindow::a_line_without_break_points_wraps_anywhere_in_the_panes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first_line");  // characters on the pane's first line; -1: more than the first word
    // The run of 300 moves to the next line as one word, leaving only "ab " with its blank, 3
    // characters, on the first line.
    QTest::newRow("words wrap at their boundaries") << QStringLiteral("ab ") + QString(300, u'y') << 3;
    // A run this long is broken anywhere, so part of it already fits behind "ab " and the first
    // line holds more than 3 characters.
    QTest::newRow("an endless run fills every line") << QStringLiteral("ab ") + QString(20000, u'x') << -1;
}

void TestMainWindow::a_line_without_break_points_wraps_anywhere_in_the_panes() {
    QFETCH(QString, text);
    QFETCH(int, first_line);
    Fixture f;
    f.window.set_layout(MainWindow::Layout::Detailed);
    f.window.show();
    f.window.set_response_text(text + QStringLiteral("\r\n"));
    f.window.replace_log(text + QStringLiteral("\r\n"));
    // Wrapping is only a matter of display: no breaks may turn up in the stored text.
    QCOMPARE(f.window.response_text(), text + QStringLiteral("\r\n"));
    for (const char* name : {"Text2", "Text4"}) {
        auto* pane = f.child<QPlainTextEdit>(name);
        const QTextBlock block = pane->document()->firstBlock();
        pane->document()->documentLayout()->blockBoundingRect(block);  // lays the block out
        QVERIFY2(block.layout()->lineCount() > 1, name);
        const int shown = block.layout()->lineAt(0).textLength();
        if (first_line < 0)
            QVERIFY2(shown > 3, name);
        else
            QCOMPARE(shown, first_line);
    }
}

void TestMainWindow::a_position_far_beyond_the_screen_stops_at_its_edge() {
    Fixture f;
    // 1e30 twips are far more pixels than an int can hold, and converting such a value is
    // undefined in C++, so it has to be limited beforehand.
    f.window.move_to_twips(1e30, 1e30);
    QCOMPARE(f.window.pos(), QPoint(twips::kMaxPx, twips::kMaxPx));
    // Infinity is limited like any huge number, but NaN compares with nothing and needs its own
    // rule: it becomes 0.
    f.window.move_to_twips(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(f.window.pos(), QPoint(twips::kMaxPx, 0));
    QCOMPARE(twips::to_px(-1e30), -twips::kMaxPx);
    // An ordinary value is just divided by 15: 3000 / 15 = 200.
    QCOMPARE(twips::to_px(3000), 200);
}

void TestMainWindow::service_click_selects_profile() {
    Fixture f;
    f.attach_engine(1);
    auto* url_list = f.child<QComboBox>("url_list");
    f.choose(url_list, QStringLiteral("診断くん"));
    QCOMPARE(f.acquisition->profile().start_marker, QStringLiteral("REMOTE_ADDR"));
    // Typing alone is no click: the profile stays.
    retype(url_list->lineEdit(), QStringLiteral("UGTOP"));
    QCOMPARE(f.acquisition->profile().start_marker, QStringLiteral("REMOTE_ADDR"));
    // The combo already shows this text from the typing above, yet picking the entry still has to
    // count as a click and switch the profile.
    f.choose(url_list, QStringLiteral("UGTOP"));
    QCOMPARE(f.acquisition->profile().start_marker, QStringLiteral("IP ="));
}

// The tooltip's second line and the tray menu's IPv6 item, as the desktop gets them.
void TestMainWindow::the_tray_shows_and_copies_the_ipv6_address() {
    Fixture f;
    TrayIcon& tray = f.window.tray_icon();
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    QVERIFY(icon != nullptr);
    const QList<QAction*> items = tray.menu()->actions();
    // Finds a menu item by its visible text and gives null when there is none.
    const auto item = [&](const QString& text) -> QAction* {
        for (QAction* action : items)
            if (action->text() == text) return action;
        return nullptr;
    };
    QAction* copy_ipv6 = item(QStringLiteral("IPv6アドレスをコピー"));
    QVERIFY(copy_ipv6 != nullptr);
    // The IPv6 item stands directly below the item that copies the IPv4 address.
    QCOMPARE(items.indexOf(copy_ipv6), items.indexOf(item(QStringLiteral("IPアドレスをコピー(&C)"))) + 1);

    // Not monitored: the tray as it always was.
    const QString first_line = QStringLiteral("アドリオ - 203.0.113.5 ") + QString(40, u'x');
    f.window.show_ipv6_state();
    tray.set_tooltip(first_line);
    QCOMPARE(icon->toolTip(), TrayIcon::fit_tooltip(first_line));
    QVERIFY(!copy_ipv6->isVisible());

    f.ctx.extended.ipv6.enabled = true;
    f.ctx.ipv6.recorded = true;
    f.ctx.ipv6.current = QStringLiteral("2001:db8:5::25");
    // Changing the context does not update the tray by itself; this call brings the tooltip and
    // the menu item up to date.
    f.window.show_ipv6_state();
    // The IPv6 line is added after the first line has been fitted, so the address appears in full.
    QCOMPARE(icon->toolTip(), TrayIcon::fit_tooltip(first_line) + QStringLiteral("\nIPv6 - 2001:db8:5::25"));
    QVERIFY(copy_ipv6->isVisible() && copy_ipv6->isEnabled());
    copy_ipv6->trigger();
    QCOMPARE(f.platform.clipboard, QStringLiteral("2001:db8:5::25"));
    QVERIFY(f.window.log_text().endsWith(QStringLiteral("13:15:12 IPv6アドレスをクリップボードにコピーしました...\r\n")));

    // Still monitored but without an address: the tooltip says なし, and the menu item stays visible
    // but cannot be chosen.
    f.ctx.ipv6.current.clear();
    f.window.show_ipv6_state();
    QCOMPARE(icon->toolTip(), TrayIcon::fit_tooltip(first_line) + QStringLiteral("\nIPv6 - なし"));
    QVERIFY(copy_ipv6->isVisible() && !copy_ipv6->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
