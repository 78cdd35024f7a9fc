/*
 * Builds the main window and joins its widgets, menu and tray icon to the settings and to the
 * acquisition that fetches the address. What the user types flows through change signals into the
 * settings, and the setters called from outside write both the widget and the setting. The log and
 * the response live in strings of their own, because the panes showing them are made only when the
 * detailed layout is first chosen. The acquisition is attached after construction, so the handlers
 * that need it test the pointer first. The constructor's order counts: controls, then signals,
 * then the tray, then the menu windows that use the tray.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "core/program_version.h"
#include "acquisition/acquisition.h"
#include "acquisition/service_catalog.h"
#include "core/text_format.h"
#include "net/tcp_client.h"
#include "platform/platform.h"
#include "ui/copy_template.h"
#include "ui/etched_background.h"
#include "ui/fonts.h"
#include "ui/line_control.h"
#include "ui/list_choice_combo.h"
#include "ui/main_menu.h"
#include "ui/menu_windows.h"
#include "ui/tray_controller.h"
#include "ui/tray_icon.h"
#include "ui/twips.h"
#include "ui/window_parts.h"

using window_parts::button;
using window_parts::label;
using window_parts::place;
using window_parts::set_text_colour;

namespace {


// Setting a colour without naming a group changes the active, inactive and disabled groups alike,
// so a pane looks the same when the window loses the focus.
void set_pane_colours(QPlainTextEdit* pane, const QColor& text) {
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, text);
    pane->setPalette(palette);
}

// The panes show lines separated by CR LF; the text widget wants bare line feeds.
QString for_display(QString text) {
    // Only one final line feed goes, so the pane does not end in an empty line: "a\r\nb\r\n"
    // becomes "a\nb", while "a\n\n" keeps one of its two feeds.
    text.remove(u'\r');
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

// Lines wrap at word boundaries, and a word that does not fit anywhere. Finding the boundaries
// takes a time that grows with the square of a word's length, so a text holding a run without
// blanks longer than this wraps anywhere: a reply of one endless line would freeze the window.
constexpr qsizetype kLongestWordWrappedAtBoundaries = 4096;

// Counts the characters since the last blank; line ends count as blanks too. A run of 4096 still
// wraps at boundaries, and the 4097th character switches the whole text to wrapping anywhere and
// ends the scan.
QTextOption::WrapMode wrap_mode_for(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWordWrappedAtBoundaries) return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// The wrap mode is set before the text, so the new text is not laid out under the mode chosen for
// the previous one. Scrolling to the end keeps the newest lines in view.
void show_in_pane(QPlainTextEdit* pane, const QString& text) {
    pane->setWordWrapMode(wrap_mode_for(text));
    pane->setPlainText(for_display(text));
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

QComboBox* make_combo(QWidget* parent, const char* name, const QStringList& items, const QString& text,
                      int left, int top, int width, int height) {
    QComboBox* combo = place<ListChoiceCombo>(parent, name, left, top, width, height);
    // Typed text stays as typed: no completion, and Return does not add it to the list.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Adding items to an empty box makes the first one current and shows it, so the wanted text
    // has to be set after them.
    combo->setEditText(text);
    combo->setFont(proportional_font(9.75));
    return combo;
}

}  // namespace

int MainWindow::client_width_px() { return twips::to_px(kOuterWidthTwips) - 2 * kBorderPx; }

// Subtracts a nominal menu bar height as well; resize_for() adds the real height of the bar back.
int MainWindow::client_height_px(Layout layout) {
    const int outer = layout == Layout::Detailed ? kDetailedOuterHeightTwips : kSimpleOuterHeightTwips;
    return twips::to_px(outer) - kTitleBarPx - 2 * kBorderPx - kMenuBarPx;
}

// The window flags leave out the maximize button, since resize_for() fixes the size. The controls
// get their first texts before the signals are connected, so these defaults do not overwrite the
// settings.
MainWindow::MainWindow(AppContext& ctx, Platform& platform, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ctx_(ctx),
      platform_(platform) {
    setObjectName(QStringLiteral("adrio"));
    setWindowTitle(program_version::kProductName);
    setFont(proportional_font(9));
    menu_ = new MainMenu(*menuBar(), this);
    // The three entries of the bar fit into the narrow window only with tight spacing.
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar::item { padding: 2px 3px; }"));
    QFont bar_font = proportional_font(9);
    // Draws the letters at 88 percent of their normal width.
    bar_font.setStretch(88);
    menuBar()->setFont(bar_font);
    build_controls();
    connect_controls();
    build_tray();
    // Must follow build_tray(), because it connects an entry of the tray menu and hands out a
    // callback that uses the tray controller.
    build_menu_windows();
    // Calls show_layout() and not set_layout(), which would overwrite the stored screen mode with
    // the simple one.
    show_layout(Layout::Simple);
}

// Defined here, where the types held by std::unique_ptr are complete and can be deleted.
MainWindow::~MainWindow() = default;

void MainWindow::build_controls() {
    background_ = new EtchedBackground(this);
    background_->setObjectName(QStringLiteral("client_area"));
    setCentralWidget(background_);
    QWidget* area = background_;

    // The lines belong to their parent widget, which deletes them, so no pointer is kept.
    new LineControl(area, "Line2", 0, 6360, 0);
    new LineControl(area, "Line1", 0, 7440, 1800);

    label4_ = label(area, "Label4", QStringLiteral("コピーされる文字列"), 120, 120, 1695, 255);

    ip_cap_ = place<QLineEdit>(area, "ip_cap", 120, 360, 3735, 315);
    {
        // The background is white in each state, but black text is set only for the active and
        // inactive groups. When set_ip_cap_look() disables the field, its text therefore takes the
        // style's own disabled colour.
        QPalette palette = ip_cap_->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
        palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
        ip_cap_->setPalette(palette);
        ip_cap_->setTextMargins(0, 0, 0, 0);
        ip_cap_->setFont(fixed_pitch_font(13.5));
    }

    reload_time_cap_ = label(area, "reload_time_cap", QString(), 120, 720, 2055, 255);
    set_text_colour(reload_time_cap_, Qt::blue);

    command8_ = button(area, "Command8", QStringLiteral("再取得"), 2040, 840, 975, 375);
    command5_ = button(area, "Command5", QStringLiteral("コピー(&C)"), 3000, 840, 975, 375);

    label6_ = label(area, "Label6", QStringLiteral("テンプレート"), 120, 1050, 1095, 255);

    command6_ = button(area, "Command6", QStringLiteral("LAN内IPアドレス取得"), 2040, 1200, 1935, 375);
    // Stays off until set_lan_button_enabled() turns it on.
    command6_->setEnabled(false);

    tempureto_ = make_combo(area, "tempureto", {kTemplateIpAddress, kTemplateHttpServer, kTemplateFtpServer},
                            kTemplateIpAddress, 120, 1260, 1815, 315);

    label1_ = label(area, "Label1", QStringLiteral("接続先WEBサイト"), 360, 1920, 1695, 270);
    label1_->setFont(proportional_font(11.25));
    url_list_ = make_combo(area, "url_list", service_catalog::service_names(), kServiceUgtop, 2520, 1920, 1215, 315);
    // The field is narrow; its list opens wide enough for the longest service name.
    url_list_->view()->setMinimumWidth(url_list_->view()->sizeHintForColumn(0) + 2 * url_list_->view()->frameWidth() +
                                       url_list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    label5_ = label(area, "Label5", QStringLiteral("インターバルタイマー"), 240, 2400, 2055, 375);
    label5_->setFont(proportional_font(11.25));
    time_set_ = place<QLineEdit>(area, "time_set", 2520, 2400, 615, 270);
    // Shown but not stored: the field's signal is not connected yet, so poll_interval keeps its
    // value until the text changes or set_interval_text() is called.
    time_set_->setText(QStringLiteral("500"));

    command7_ = button(area, "Command7", QStringLiteral("クリア"), 3240, 2760, 615, 255);
    window_parts::set_point_size(command7_, 8.25);

    label7_ = label(area, "Label7", QStringLiteral("ＩＰアドレス出力先ファイル名"), 240, 2880, 2775, 255);
    label7_->setFont(proportional_font(11.25));
    file_w_ = place<QLineEdit>(area, "file_w", 240, 3120, 3615, 270);
    file_w_->setText(QStringLiteral("C:\\ip.txt"));


    window_parts::fit_texts(this);
}

// Runs on the first switch to the detailed layout; later calls return at once and keep the
// existing panes. Until then the pane pointers are null, which the log and response setters check.
void MainWindow::build_response_frame() {
    if (frame1_ != nullptr) return;
    frame1_ = window_parts::captioned_frame(centralWidget(), "Frame1", QStringLiteral("レスポンス情報"), 120, 3480, 3855, 4095);

    label2_ = label(frame1_, "Label2", QStringLiteral("通信ログ　(メモ帳等に展開してご覧下さい)"), 120, 240, 3495, 375);
    set_text_colour(label2_, Qt::blue);

    // The log and the response are read, selected and copied, not edited.
    text4_ = place<QPlainTextEdit>(frame1_, "Text4", 120, 480, 3615, 1935);
    text4_->setReadOnly(true);
    text4_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text4_->setFont(fixed_pitch_font(9));
    // Is handed the pane's font, so it has to come after the font is set.
    new RegularJapaneseRuns(text4_->document(), text4_->font());
    set_pane_colours(text4_, QColor(0, 255, 0));

    label3_ = label(frame1_, "Label3", QStringLiteral("サーバーからの応答"), 120, 2520, 2055, 255);
    set_text_colour(label3_, Qt::blue);

    text2_ = place<QPlainTextEdit>(frame1_, "Text2", 120, 2760, 3615, 1215);
    text2_->setReadOnly(true);
    text2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    set_pane_colours(text2_, QColor(0, 255, 255));

    window_parts::fit_texts(frame1_);
    // Brings in what was logged and received before the panes existed.
    show_in_pane(text4_, log_);
    show_in_pane(text2_, response_);
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    frame1_->show();
}

void MainWindow::connect_controls() {
    // Each combo box uses two signals. This one fires for every change of the text, typed or set
    // from code, and keeps the setting in step; activated, connected below, fires only for a
    // choice from the list and starts the action.
    connect(tempureto_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { ctx_.settings.copy_template = text; });
    connect(url_list_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { ctx_.settings.service_name = text; });
    connect(time_set_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ctx_.settings.poll_interval = text; });
    connect(file_w_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ctx_.settings.output_file = text; });

    connect(tempureto_, &QComboBox::activated, this, [this] { apply_copy_template(); });
    connect(url_list_, &QComboBox::activated, this, [this] {
        // The pointer is null until attach_acquisition() is called, and a choice made before that
        // only changes the setting.
        if (acquisition_) acquisition_->select_service();
    });
    connect(command8_, &QPushButton::clicked, this, [this] {
        if (acquisition_) acquisition_->start_acquisition();
    });
    connect(command5_, &QPushButton::clicked, this, &MainWindow::copy_ip_to_clipboard);
    connect(command6_, &QPushButton::clicked, this, &MainWindow::show_lan_address);
    connect(command7_, &QPushButton::clicked, this, &MainWindow::clear_output_file);

    connect(menu_->menu_kani, &QAction::triggered, this, [this] { set_layout(Layout::Simple); });
    connect(menu_->menu_syousai, &QAction::triggered, this, [this] { set_layout(Layout::Detailed); });
    // Each of these items flips its mark by itself when chosen; the handler then sets the mark
    // again from the setting it has just changed.
    connect(menu_->w_text, &QAction::triggered, this, &MainWindow::toggle_file_output);
    connect(menu_->menu_temae, &QAction::triggered, this, &MainWindow::toggle_always_on_top);
    connect(menu_->menu_tray, &QAction::triggered, this, &MainWindow::enter_tray_from_menu);
    // A checkable item flips its own mark when chosen; the mark follows the setting instead.
    connect(menu_->reload, &QAction::triggered, this, [this] { set_reload_checked(ctx_.settings.auto_reload == 1); });
}

// The icon is made first because the controller is given a reference to it. At the end the
// controller, a member, is destroyed before the icon, which goes with the window's children.
void MainWindow::build_tray() {
    setWindowIcon(TrayIcon::program_icon());
    tray_icon_ = new TrayIcon(this);
    tray_ = std::make_unique<TrayController>(ctx_, platform_, *this, *tray_icon_, [this] {
        if (acquisition_) acquisition_->start_acquisition();
    });
    connect(tray_icon_->menu_copy(), &QAction::triggered, this, &MainWindow::copy_ip_to_clipboard);
    connect(tray_icon_->menu_copy_ipv6(), &QAction::triggered, this, &MainWindow::copy_ipv6_to_clipboard);
    connect(tray_icon_->tray_reload(), &QAction::triggered, this, [this] {
        if (acquisition_) acquisition_->start_acquisition();
    });
    // Takes the same way out as the close button and so ends in closeEvent().
    connect(tray_icon_->tray_end(), &QAction::triggered, this, &QWidget::close);
}

void MainWindow::build_menu_windows() {
    menu_windows_ = std::make_unique<MenuWindows>(ctx_, platform_, *this, [this] { tray_->show_window(); });
    // Capturing this local reference binds the handlers to the object itself, so they stay valid
    // after the function returns, as long as menu_windows_ is not replaced.
    MenuWindows& windows = *menu_windows_;
    connect(menu_->start_set_sub, &QAction::triggered, this, [&windows] { windows.open_startup_settings(); });
    connect(menu_->sub_verchk, &QAction::triggered, this, [&windows] { windows.open_version_checker(); });
    connect(menu_->menu_readme, &QAction::triggered, this, [&windows] { windows.open_readme(); });
    connect(menu_->menu_faq, &QAction::triggered, this, [&windows] { windows.open_howto(); });
    connect(menu_->menu_web, &QAction::triggered, this, [&windows] { windows.open_home_page(); });
    connect(menu_->menu_about, &QAction::triggered, this, [&windows] { windows.about(); });
    connect(tray_icon_->tray_ver(), &QAction::triggered, this, [&windows] { windows.about(); });
}

// Keeps a plain pointer and takes no ownership, so the acquisition must live as long as the window
// can still call it.
void MainWindow::attach_acquisition(Acquisition& acquisition) { acquisition_ = &acquisition; }

void MainWindow::set_caption(const QString& caption) { setWindowTitle(caption); }

QString MainWindow::ip_cap_text() const { return ip_cap_->text(); }

void MainWindow::set_ip_cap_text(const QString& text) {
    ip_cap_->setText(text);
    // A text wider than the field shows its start, as after typing Home.
    ip_cap_->setCursorPosition(0);
}

void MainWindow::set_ip_cap_look(bool enabled, double point_size) {
    ip_cap_->setEnabled(enabled);
    ip_cap_->setFont(fixed_pitch_font(point_size));
}

QString MainWindow::response_text() const { return response_; }

// The string is the master copy and is stored even when there is no pane; response_text() reads it
// and not the widget.
void MainWindow::set_response_text(const QString& text) {
    response_ = text;
    if (text2_ != nullptr) show_in_pane(text2_, response_);
}

QString MainWindow::log_text() const { return log_; }

void MainWindow::replace_log(const QString& line) {
    log_ = line;
    if (text4_ != nullptr) show_in_pane(text4_, log_);
}

// Adds the text as it comes, so a line must bring its own line end. The pane is then filled again
// with the whole log, which keeps growing until replace_log() is called.
void MainWindow::append_log(const QString& line) {
    log_ += line;
    if (text4_ != nullptr) show_in_pane(text4_, log_);
}

QString MainWindow::service_text() const { return url_list_->currentText(); }

// Changing the text from code does not raise activated, so the acquisition is not told to switch
// services here.
void MainWindow::set_service_text(const QString& text) {
    url_list_->setEditText(text);
    // A name longer than the field shows from its start.
    url_list_->lineEdit()->setCursorPosition(0);
    ctx_.settings.service_name = text;
}

QString MainWindow::interval_text() const { return time_set_->text(); }

void MainWindow::set_interval_text(const QString& text) {
    time_set_->setText(text);
    // Needed besides the change signal, which stays silent when the text is the same. If the field
    // shows its first "500" and "500" is set, no signal comes, and without this line the setting
    // would keep its old value.
    ctx_.settings.poll_interval = text;
}

void MainWindow::set_lan_button_enabled(bool enabled) { command6_->setEnabled(enabled); }

void MainWindow::set_reload_time_caption(const QString& text) {
    // Written every counted second, but its text changes once a minute.
    if (reload_time_cap_->text() == text) return;
    reload_time_cap_->setText(text);
    window_parts::fit_text(reload_time_cap_);
}

QString MainWindow::template_text() const { return tempureto_->currentText(); }

void MainWindow::set_template_text(const QString& text) {
    tempureto_->setEditText(text);
    ctx_.settings.copy_template = text;
}

QString MainWindow::output_file_text() const { return file_w_->text(); }

void MainWindow::set_output_file_text(const QString& text) {
    file_w_->setText(text);
    ctx_.settings.output_file = text;
}

// Uses the text in the template box, typed or chosen, and the current address. When no copy text
// comes back for that template, the field is left as it is.
void MainWindow::apply_copy_template() {
    // Between a cycle's start and its parse the copy string shows the progress text.
    if (acquisition_) {
        const AcquisitionState& state = acquisition_->state();
        // Covers both halves of a cycle: the request still under way, and the response that has
        // arrived but is not parsed yet.
        if (state.request_pending == 1 || state.response_received == 1) return;
    }
    if (const auto text = copy_text_for_template(template_text(), ctx_.state.current_ip)) set_ip_cap_text(*text);
}

// Takes what the field shows at this moment, including an edit by the user or a progress text, and
// not the stored address.
void MainWindow::copy_ip_to_clipboard() {
    platform_.set_clipboard_text(ip_cap_->text());
    append_log(text_format::log_line(ctx_.now(), QStringLiteral("IPアドレスをクリップボードにコピーしました...")));
}

void MainWindow::copy_ipv6_to_clipboard() {
    const QString& address = ctx_.ipv6.current;
    // Without monitoring or without an address, the clipboard and the log stay untouched.
    if (!ctx_.extended.ipv6.enabled || address.isEmpty()) return;
    platform_.set_clipboard_text(address);
    append_log(text_format::log_line(ctx_.now(), QStringLiteral("IPv6アドレスをクリップボードにコピーしました...")));
}

// With monitoring off, the second line is emptied and the copy entry hidden. With it on, the entry
// is visible but greyed out as long as there is no address.
void MainWindow::show_ipv6_state() {
    const bool monitored = ctx_.extended.ipv6.enabled;
    const Ipv6State& state = ctx_.ipv6;
    tray_icon_->set_second_line(monitored && state.recorded ? QStringLiteral("IPv6 - ") + shown_ipv6(state.current)
                                                            : QString());
    tray_icon_->menu_copy_ipv6()->setVisible(monitored);
    tray_icon_->menu_copy_ipv6()->setEnabled(monitored && !state.current.isEmpty());
}

// The LAN address replaces the current address itself, so it must be stored before the template is
// applied, which reads it. During a running cycle the caption changes but the copy string keeps
// the progress text.
void MainWindow::show_lan_address() {
    ctx_.state.current_ip = TcpClient::local_ip();
    set_caption(ctx_.state.current_ip + QStringLiteral(" - ") + program_version::kProductName);
    apply_copy_template();
}

// Clearing raises the field's change signal, which empties the stored file name as well.
void MainWindow::clear_output_file() { file_w_->clear(); }

// For a choice by the user: stores 2 for the detailed and 1 for the simple layout, then shows it.
void MainWindow::set_layout(Layout layout) {
    ctx_.settings.screen_mode = layout == Layout::Detailed ? 2 : 1;
    show_layout(layout);
}

// The frame is built before the window grows to make room for it. Going back to the simple layout
// keeps the frame and its panes; only the marks and the height change.
void MainWindow::show_layout(Layout layout) {
    if (layout == Layout::Detailed) build_response_frame();
    menu_->menu_kani->setChecked(layout == Layout::Simple);
    menu_->menu_syousai->setChecked(layout == Layout::Detailed);
    resize_for(layout);
}

void MainWindow::resize_for(Layout layout) {
    // The client area keeps its size whatever height this style gives the menu bar.
    QMenuBar* bar = menuBar();
    int bar_height = bar->heightForWidth(client_width_px());
    // A negative answer means that the bar's height does not depend on its width, so its preferred
    // height is used. If the bar is 5 pixels higher than the nominal height, the window grows by 5
    // and the controls keep their space.
    if (bar_height < 0) bar_height = bar->sizeHint().height();
    setFixedSize(client_width_px(), client_height_px(layout) + bar_height);
}

void MainWindow::toggle_always_on_top() {
    const bool on = ctx_.settings.always_on_top != 1;
    ctx_.settings.always_on_top = on ? 1 : 0;
    platform_.set_topmost(this, on);
    set_topmost_checked(on);
}

// Brings the window and the menu mark in line with the stored setting without changing it, unlike
// the toggle above.
void MainWindow::apply_always_on_top() {
    const bool on = ctx_.settings.always_on_top != 0;
    platform_.set_topmost(this, on);
    set_topmost_checked(on);
}

void MainWindow::toggle_file_output() {
    // 0 becomes 1, and any other value becomes 0.
    ctx_.settings.file_output = ctx_.settings.file_output == 0 ? 1 : 0;
    set_file_output_checked(ctx_.settings.file_output == 1);
}

void MainWindow::draw_etched_line(int x_twips, int y_twips, int width_twips) {
    background_->draw_etched_line(x_twips, y_twips, width_twips);
}

void MainWindow::move_to_twips(double left, double top) { move(twips::to_px(left), twips::to_px(top)); }

// Qt's x() and y() include the window frame, just as move() does, so a stored position can be
// handed back to move_to_twips() without correction.
void MainWindow::store_position_in_settings() {
    ctx_.settings.window_left = static_cast<float>(twips::from_px(x()));
    ctx_.settings.window_top = static_cast<float>(twips::from_px(y()));
}

void MainWindow::set_reload_checked(bool checked) { menu_->reload->setChecked(checked); }

void MainWindow::set_file_output_checked(bool checked) { menu_->w_text->setChecked(checked); }

void MainWindow::set_topmost_checked(bool checked) { menu_->menu_temae->setChecked(checked); }

void MainWindow::refresh_tray_icon(const QString& tooltip, const QString& tray_ip_caption) {
    tray_->refresh(tooltip, tray_ip_caption);
}

void MainWindow::add_tray_icon() { tray_icon_->add(); }

void MainWindow::delete_tray_icon() { tray_icon_->remove(); }

void MainWindow::enter_tray_from_menu() { tray_->enter_tray_from_menu(); }

// The event is accepted before the handler runs, and the handler is not given it, so it can act on
// the closing but not refuse it through the event.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (close_handler_) close_handler_();
}
