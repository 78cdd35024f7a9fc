/*
 * Shows the new and the previous address with their times, and closes by itself after a countdown.
 * The constructor builds the controls with sample texts, replaces those with the values of the
 * change, resets the shared reload_elapsed counter and starts a one-second timer. Each tick
 * updates the countdown label and checks that counter, which is only reset and read here. The
 * button, Escape and the timeout all end in close(), and so in closing_steps.
 */
#include "ui/notice_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "core/app_context.h"
#include "core/text_format.h"
#include "notify/noticed_change.h"
#include "notify/templates.h"
#include "platform/platform.h"
#include "ui/fonts.h"
#include "ui/window_parts.h"

using window_parts::label;
using window_parts::set_text_colour;

namespace {

// Addresses and stamps come from the network and the settings: the labels show them as plain
// text, never as markup.
QLabel* address_label(QWidget* parent, const char* name, const QColor& colour, int left, int top) {
    // The sample address is only a placeholder; the constructor sets the real one before the
    // window is shown.
    QLabel* made = label(parent, name, QStringLiteral("127.127.127.127"), left, top, 1830, 255);
    made->setFont(fixed_pitch_font(12));
    made->setAlignment(Qt::AlignCenter);
    set_text_colour(made, colour);
    window_parts::set_background_colour(made, Qt::white);
    return made;
}

QLabel* stamp_label(QWidget* parent, const char* name, int left, int top) {
    QLabel* made = label(parent, name, QStringLiteral("(2002/12/13 - 13:15:12)"), left, top, 1935, 255);
    set_text_colour(made, Qt::blue);
    return made;
}

QLabel* caption_label(QWidget* parent, const char* name, const QString& text, int left, int top) {
    QLabel* made = label(parent, name, text, left, top, 1695, 255);
    made->setFont(proportional_font(11.25));
    return made;
}

}  // namespace

// Takes the change from the context as it stands now and leaves the rest to the other constructor,
// which also serves callers that already hold a change.
NoticeWindow::NoticeWindow(AppContext& ctx, Platform& platform, std::function<void()> show_main_window,
                           QWidget* parent)
    : NoticeWindow(ctx, platform, NoticedChange::of(ctx), std::move(show_main_window), parent) {}

NoticeWindow::NoticeWindow(AppContext& ctx, Platform& platform, const NoticedChange& change,
                           std::function<void()> show_main_window, QWidget* parent)
    : ModelessDialog(parent), ctx_(ctx), show_main_window_(std::move(show_main_window)) {
    setObjectName(QStringLiteral("osirase"));
    window_parts::make_fixed_dialog(this, QStringLiteral("アドリオ -\u3000お知らせ"), kWidthTwips, kHeightTwips);
    build_controls();

    platform.set_topmost(this, true);
    label4_->setText(templates::shown_previous_ip(change.previous_ip));
    label5_->setText(change.new_ip);
    label7_->setText(text_format::date_time_stamp(change.seen));
    label8_->setText(change.previous_time);
    // Has to follow the four setText calls above, because it fits the labels to the texts they
    // hold at this moment.
    window_parts::fit_texts(this);
    // The timeout is measured on this counter, so it has to start from 0 with the notice; a value
    // left at 45, say, would close the window after 15 more.
    ctx_.reload_elapsed = 0;
    platform.beep();

    timer_osi_.setInterval(1000);
    connect(&timer_osi_, &QTimer::timeout, this, &NoticeWindow::timer_osi_tick);
    timer_osi_.start();
}

void NoticeWindow::build_controls() {
    QGroupBox* frame1 = window_parts::frame(this, "Frame1", 120, 0, 4335, 735);
    label1_ = label(frame1, "Label1", QStringLiteral("IPアドレスの変更を感知しました"), 240, 240, 3855, 375);
    label1_->setFont(proportional_font(14.25));
    set_text_colour(label1_, Qt::blue);

    QGroupBox* frame2 = window_parts::frame(this, "Frame2", 120, 840, 4335, 1695);
    label3_ = caption_label(frame2, "Label3", QStringLiteral("新しいＩＰアドレス"), 240, 420);
    label5_ = address_label(frame2, "Label5", Qt::red, 2160, 360);
    label7_ = stamp_label(frame2, "Label7", 2160, 640);
    label2_ = caption_label(frame2, "Label2", QStringLiteral("以前のＩＰアドレス"), 240, 1120);
    label4_ = address_label(frame2, "Label4", Qt::black, 2160, 1080);
    label8_ = stamp_label(frame2, "Label8", 2160, 1360);

    command1_ = window_parts::button(this, "Command1", QStringLiteral("閉じる(&C)"), 2160, 2640, 2295, 375);
    // Going through close() rather than hiding the window makes the button run the closing steps
    // and the deletion.
    connect(command1_, &QPushButton::clicked, this, &QWidget::close);

    label6_ = label(this, "Label6", QStringLiteral("(自動Close\u3000残り60秒)"), 240, 2760, 1815, 255);
    set_text_colour(label6_, Qt::blue);
}

void NoticeWindow::timer_osi_tick() {
    const QString seconds = text_format::time_text(ctx_.now()).right(2);
    // Counts changes in the clock's seconds digits, not ticks: two ticks within the same second
    // lower the label once, and a jump from 12 to 14 also lowers it by one. With 25 changes
    // counted the label shows 35.
    if (seconds != last_seconds_text_) {
        last_seconds_text_ = seconds;
        ++seconds_counted_;
        const int remaining = 60 - seconds_counted_;
        label6_->setText(QStringLiteral("(自動Close\u3000残り") + QString::number(remaining) + QStringLiteral("秒)"));
        window_parts::fit_text(label6_);
    }
    // The shared counter decides when to close, not the number on the label, so the two can differ
    // slightly. Setting the counter back while the notice is open keeps it open longer.
    if (ctx_.reload_elapsed >= 60) {
        timer_osi_.stop();
        close();
    }
}

// The timer stops here for every way of closing, since the object lives on until its deferred
// deletion and would otherwise still receive ticks. The main window is brought up only when
// tray_mode is 0 and a handler was given; an empty std::function would throw when called.
void NoticeWindow::closing_steps() {
    timer_osi_.stop();
    if (ctx_.settings.tray_mode == 0 && show_main_window_) show_main_window_();
}

QString NoticeWindow::heading_text() const { return label1_->text(); }
QString NoticeWindow::new_ip_text() const { return label5_->text(); }
QString NoticeWindow::new_stamp_text() const { return label7_->text(); }
QString NoticeWindow::previous_ip_text() const { return label4_->text(); }
QString NoticeWindow::previous_stamp_text() const { return label8_->text(); }
QString NoticeWindow::countdown_text() const { return label6_->text(); }
