/*
 * Lets the user turn automatic re-acquisition on or off and pick what a change of address sets
 * off. The constructor builds the controls, connects them and only then loads the settings, so
 * that loading goes through the click handlers. Those handlers write straight to the shared
 * settings and keep the main window in step, and the two radio handlers also switch the scheduler.
 * There is no cancel: closing keeps what was chosen.
 */
#include "ui/reload_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "acquisition/scheduler.h"
#include "core/app_context.h"
#include "core/text_format.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

using window_parts::button;
using window_parts::choice;
using window_parts::frame;
using window_parts::label;

namespace {

// Set off when the auto-reload dialog closes: the scheduler's next tick finds the period over.
constexpr std::int16_t kPeriodOver = 1801;

}  // namespace

ReloadDialog::ReloadDialog(AppContext& ctx, MainWindow& window, Scheduler& scheduler, Links links, QWidget* parent)
    : ModelessDialog(parent), ctx_(ctx), window_(window), scheduler_(scheduler), links_(std::move(links)) {
    setObjectName(QStringLiteral("reload_sel"));
    window_parts::make_fixed_dialog(this, QStringLiteral("アドリオ - 自動再取得の設定"), kWidthTwips, kHeightTwips);
    build_controls();
    connect_controls();
    show_settings();
}

void ReloadDialog::build_controls() {
    QGroupBox* frame2 = frame(this, "Frame2", 120, 120, 5775, 615);
    label1_ = label(frame2, "Label1", QStringLiteral("自動再取得の設定\u3000-\u3000項目を選んで下さい"), 600, 240, 4575, 255);
    label1_->setFont(proportional_font(12));
    window_parts::set_text_colour(label1_, Qt::blue);

    autoreload_ena_ = choice<QRadioButton>(this, "autoreload_ena", QStringLiteral("自動再取得を有効にします"), 120, 840,
                                           2415, 375);

    QGroupBox* frame1 = frame(this, "Frame1", 360, 1200, 5415, 2655);
    label3_ = label(frame1, "Label3",
                    QStringLiteral("IPアドレスの変更を感知した場合に行う処理をチェックして下さい（複数選択も可能です）"),
                    240, 240, 4815, 375);
    window_parts::set_text_colour(label3_, Qt::blue);
    on_crt_ = choice<QCheckBox>(frame1, "on_crt", QStringLiteral("ディスプレイ上にお知らせする"), 960, 720, 3975, 255);
    set_2_ = button(frame1, "set_2", QStringLiteral("設定"), 120, 1200, 615, 345);
    on_mail_ = choice<QCheckBox>(frame1, "on_mail", QStringLiteral("Ｅメールを送信してお知らせする"), 960, 1200, 3975, 255);
    set_3_ = button(frame1, "set_3", QStringLiteral("設定"), 120, 1680, 615, 345);
    on_web_ = choice<QCheckBox>(frame1, "on_web", QStringLiteral("新しいＩＰアドレスをWebスペース上にアップロードする"),
                                960, 1680, 4335, 255);
    label2_ = label(frame1, "Label2",
                    QStringLiteral("※自動再取得を有効にして何もチェックしないと、\u3000\u3000\u3000\u3000 "
                                   "IPアドレスの再取得のみを行います。"),
                    720, 2160, 4095, 375);
    window_parts::set_text_colour(label2_, Qt::red);

    autoreload_dis_ = choice<QRadioButton>(this, "autoreload_dis", QStringLiteral("自動再取得を無効にします  [初期値]"),
                                           120, 3840, 3255, 375);
    // Checked before connect_controls(), so disable_auto_reload() does not run here. If it did, it
    // would zero the stored settings before show_settings() had read them.
    autoreload_dis_->setChecked(true);
    command3_ = button(this, "Command3", QStringLiteral("閉じる"), 1440, 4320, 3015, 375);
    command3_->setDefault(true);

    // Matches the radio button selected above; enable_auto_reload() lifts it again.
    set_group_enabled(false);
    window_parts::fit_texts(this);
}

void ReloadDialog::connect_controls() {
    // The button that loses the selection emits toggled too. Acting on the selected one alone runs
    // a single handler for each switch.
    connect(autoreload_ena_, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) enable_auto_reload();
    });
    connect(autoreload_dis_, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) disable_auto_reload();
    });
    connect(on_crt_, &QCheckBox::toggled, this, [this](bool marked) { box_clicked(ctx_.settings.on_crt, marked); });
    connect(on_mail_, &QCheckBox::toggled, this, [this](bool marked) { box_clicked(ctx_.settings.on_mail, marked); });
    connect(on_web_, &QCheckBox::toggled, this, [this](bool marked) { box_clicked(ctx_.settings.on_web, marked); });
    // The links are optional: with an empty one the button does nothing.
    connect(set_2_, &QPushButton::clicked, this, [this] {
        if (links_.open_mail_dialog) links_.open_mail_dialog();
    });
    connect(set_3_, &QPushButton::clicked, this, [this] {
        if (links_.open_ftp_dialog) links_.open_ftp_dialog();
    });
    connect(command3_, &QPushButton::clicked, this, &QWidget::close);
}

// Selecting and marking from here runs the same handlers as the user's own clicks.
void ReloadDialog::show_settings() {
    // Moving the selection runs enable_auto_reload(), so opening the dialog with auto_reload at 1
    // also enables the scheduler again and logs the start message. With another value the button
    // for off stays selected and neither radio handler runs.
    if (ctx_.settings.auto_reload == 1) autoreload_ena_->setChecked(true);
    const Settings& s = ctx_.settings;
    // The pairs copy the three settings before the first turn, so what box_clicked() writes during
    // the loop cannot change the later turns.
    for (auto [box, setting] : {std::pair{on_crt_, s.on_crt}, {on_mail_, s.on_mail}, {on_web_, s.on_web}}) {
        if (setting != 1) continue;
        box->setChecked(true);
        // Matters when auto_reload was not 1: the group is then still greyed out from
        // build_controls().
        box->setEnabled(true);
    }
}

void ReloadDialog::enable_auto_reload() {
    ctx_.settings.auto_reload = 1;
    set_group_enabled(true);
    window_.set_reload_checked(true);
    scheduler_.set_enabled(true);
    window_.replace_log(text_format::time_text(ctx_.now()) + QStringLiteral(" 自動再取得を開始しました\uFF0E\uFF0E\uFF0E\r\n"));
}

void ReloadDialog::disable_auto_reload() {
    set_group_enabled(false);
    Settings& s = ctx_.settings;
    s.auto_reload = 0;
    // Cleared before the marks below. Each mark that goes runs box_clicked(), which then only
    // writes the same 0 again and leaves auto_reload alone.
    s.on_crt = s.on_mail = s.on_web = 0;
    // The marks follow the settings, so that enabling again shows what is set.
    for (QCheckBox* box : {on_crt_, on_mail_, on_web_}) box->setChecked(false);
    scheduler_.set_enabled(false);
    window_.replace_log(text_format::time_text(ctx_.now()) + QStringLiteral(" 自動再取得を解除しました\uFF0E\uFF0E\uFF0E\r\n"));
    window_.set_reload_checked(false);
    window_.set_reload_time_caption(QString());
}

// The reference points into the shared settings, so the choice takes effect there at once.
// Unmarking the last box leaves auto_reload at 1: the address is still fetched again, with nothing
// set off by a change.
void ReloadDialog::box_clicked(double& setting, bool marked) {
    if (!marked) {
        setting = 0;
        return;
    }
    ctx_.settings.auto_reload = 1;
    setting = 1;
    window_.set_reload_checked(true);
}

// The radio buttons and the close button are left out, so that the user can always switch back or
// leave. The list type is spelled out because the controls are of different classes.
void ReloadDialog::set_group_enabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{label3_, on_crt_, set_2_, on_mail_, set_3_, on_web_, label2_})
        control->setEnabled(enabled);
}

// The elapsed count is set whether or not a choice was changed, and before the main window is
// shown. With tray_mode at 1 the main window stays away.
void ReloadDialog::closing_steps() {
    ctx_.reload_elapsed = kPeriodOver;
    if (ctx_.settings.tray_mode == 0 && links_.show_main_window) links_.show_main_window();
}
