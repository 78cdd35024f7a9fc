/*
 * Shows the startup settings and writes each change to the shared settings as it happens. The
 * constructor builds the controls, connects them and then loads the stored values, in that order,
 * so that loaded values pass the same handlers as typed ones. The delay field has a range check
 * that falls back to 0 through its own change signal. Registering the program for log-on is
 * separate: it happens at once on its button, without waiting for OK.
 */
#include "ui/startup_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/program_version.h"
#include "core/app_context.h"
#include "core/text_format.h"
#include "platform/platform.h"
#include "ui/fonts.h"
#include "ui/window_parts.h"

using window_parts::button;
using window_parts::choice;
using window_parts::label;

namespace {


QString registered_text() {
    return QStringLiteral("アドリオのショートカットを[スタートアップ]に登録しました。\r"
                          "\r"
                          "[スタートアップ]からアドリオのショートカットを削除すれば、\r"
                          "アドリオの自動起動を停止することが出来ます。");
}

}  // namespace

StartupDialog::StartupDialog(AppContext& ctx, Platform& platform, AutostartEntry autostart,
                             std::function<void()> show_main_window, QWidget* parent)
    : ModelessDialog(parent),
      ctx_(ctx),
      platform_(platform),
      autostart_(std::move(autostart)),
      show_main_window_(std::move(show_main_window)) {
    setObjectName(QStringLiteral("start_set"));
    window_parts::make_fixed_dialog(this, QStringLiteral("スタートアップ設定"), kWidthTwips, kHeightTwips);
    build_controls();
    connect_controls();
    show_settings();
}

void StartupDialog::build_controls() {
    QGroupBox* frame2 = window_parts::frame(this, "Frame2", 120, 120, 5175, 615);
    QLabel* heading = label(frame2, "Label1", QStringLiteral("スタートアップの設定"), 1560, 240, 2295, 255);
    heading->setFont(proportional_font(12));
    window_parts::set_text_colour(heading, Qt::blue);

    build_options_frame();
    build_delay_frame();
    command2_ = button(this, "Command2", QStringLiteral("OK(&O)"), 840, 4920, 3615, 375);
    // Comes last, when both frames have their controls.
    window_parts::fit_texts(this);
}

void StartupDialog::build_options_frame() {
    QGroupBox* frame3 =
        window_parts::captioned_frame(this, "Frame3", QStringLiteral("オプション"), 120, 840, 5175, 2175);
    menu_alway_tray_ =
        choice<QCheckBox>(frame3, "menu_alway_tray", QStringLiteral("常にタスクトレイモードで起動"), 240, 240, 3015, 375);
    st_kyousei_ = choice<QCheckBox>(frame3, "st_kyousei",
                                    QStringLiteral("アドリオ起動時に強制的にIPアドレス変更検知処理を行う"), 240, 630, 4815, 255);
    st_ip_copy_ = choice<QCheckBox>(frame3, "st_ip_copy",
                                    QStringLiteral("アドリオ起動時にIPアドレスをクリップボードへコピーする"), 240, 960, 4815, 255);
    command1_ = button(frame3, "Command1", QStringLiteral("Windows起動時にアドリオを起動する"), 240, 1320, 3255, 375);
    QLabel* label4 =
        label(frame3, "Label4", QStringLiteral("( [スタートアップ]にショートカットを登録します）"), 720, 1800, 3615, 255);
    window_parts::set_text_colour(label4, Qt::blue);
}

void StartupDialog::build_delay_frame() {
    QGroupBox* frame1 =
        window_parts::captioned_frame(this, "Frame1", QStringLiteral("ディレイタイマー"), 120, 3120, 5175, 1695);
    command3_ = button(frame1, "Command3", QStringLiteral("0"), 240, 360, 255, 255);
    text1_ = window_parts::place<QLineEdit>(frame1, "Text1", 600, 360, 495, 270);
    // Set before textChanged is connected, so it stores nothing; show_settings() puts the stored
    // delay in afterwards.
    text1_->setText(QStringLiteral("0"));
    text1_->setAlignment(Qt::AlignRight);
    label(frame1, "Label3", QStringLiteral("秒後に一番最初の取得を行います。  ( 0 ～ 300 )   初期値は[0]"), 1200, 360, 2775,
          375);
    QLabel* label2 =
        label(frame1, "Label2",
              QStringLiteral("アドリオを起動した時に行う一番最初のIPアドレスの取得を遅らせる事が出来ます。ダイヤルアップ接続や"
                             "ADSLブリッジ接続環境で、Windowsスタートアップにアドリオを登録している方に有効です。"),
              720, 840, 4095, 735);
    window_parts::set_text_colour(label2, Qt::blue);
}

void StartupDialog::connect_controls() {
    // The lambda keeps a reference to the setting itself, not to the parameter, so it stays valid
    // after bind returns for as long as the shared settings live. The connection ends with the
    // dialog.
    const auto bind = [this](QCheckBox* box, double& setting) {
        connect(box, &QCheckBox::toggled, this, [&setting](bool marked) { setting = marked ? 1 : 0; });
    };
    bind(menu_alway_tray_, ctx_.settings.menu_alway_tray);
    bind(st_kyousei_, ctx_.settings.st_kyousei);
    bind(st_ip_copy_, ctx_.settings.st_ip_copy);
    // textChanged, unlike textEdited, also reports text set by the program, so the zero button and
    // show_settings() go through the range check too.
    connect(text1_, &QLineEdit::textChanged, this, &StartupDialog::delay_text_changed);
    connect(command3_, &QPushButton::clicked, this, [this] { text1_->setText(QStringLiteral("0")); });
    connect(command1_, &QPushButton::clicked, this, &StartupDialog::register_autostart);
    connect(command2_, &QPushButton::clicked, this, &StartupDialog::ok_clicked);
}

void StartupDialog::show_settings() {
    // Set as the user would: the click rule runs, so a setting that held any value but 0 reads 1.
    menu_alway_tray_->setChecked(ctx_.settings.menu_alway_tray != 0);
    // A fresh box is unmarked, so a setting of 0 changes nothing and emits no signal, while a 2
    // marks the box and is stored as 1.
    st_kyousei_->setChecked(ctx_.settings.st_kyousei != 0);
    st_ip_copy_->setChecked(ctx_.settings.st_ip_copy != 0);
    const QString delay = QString::number(ctx_.settings.start_delay);
    // setText() with the same text emits no signal, so for a stored 0 the handler is called by
    // hand. A stored 400 goes the other way: setText() runs the handler, which shows the message
    // and puts the field and the setting to 0.
    if (text1_->text() == delay)
        delay_text_changed(delay);
    else
        text1_->setText(delay);
}

// Runs on each change of the text, not just when editing ends, so a number is checked while it is
// still being typed.
void StartupDialog::delay_text_changed(const QString& text) {
    const double seconds = text_format::round_half_even(text_format::leading_number(text));
    // Checked on the rounded value and still as a double: a typed 70000 would not fit the 16-bit
    // setting, so the cast below must only see 0 to 300.
    if (seconds < 0 || seconds > kLongestDelaySeconds) {
        platform_.message_box(this, Platform::Icon::Critical, program_version::kProductName,
                              QStringLiteral("0～300の間の数値を入力してください"), Platform::Buttons::Ok);
        // This runs the handler again with "0", and that inner call stores the 0. The outer call
        // must then return, or it would go on to cast the rejected number.
        text1_->setText(QStringLiteral("0"));
        return;
    }
    ctx_.settings.start_delay = static_cast<std::int16_t>(seconds);
}

// write() hands back an error text, and an empty one means success. On failure the message shows
// the path of the entry, with the system's own separators, and then the error.
void StartupDialog::register_autostart() {
    const QString error = autostart_.write();
    if (error.isEmpty()) {
        platform_.message_box(this, Platform::Icon::Information, program_version::kProductName, registered_text(),
                              Platform::Buttons::Ok);
        return;
    }
    platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                          QStringLiteral("アドリオのショートカットを[スタートアップ]に登録出来ませんでした。\r") +
                              QDir::toNativeSeparators(autostart_.path()) + u'\r' + error,
                          Platform::Buttons::Ok);
}

// Nothing is left to store here, since the handlers have already done so. The main window is shown
// first, then the dialog closes.
void StartupDialog::ok_clicked() {
    if (show_main_window_) show_main_window_();
    close();
}

