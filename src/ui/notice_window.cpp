#include "ui/notice_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/app_context.h"
#include "core/text_format.h"
#include "notify/templates.h"
#include "platform/platform.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace {

QLabel* make_label(QWidget* parent, const QString& text, QRect geometry) {
    auto* label = new QLabel(parent);
    // Addresses and stamps come from the network and the settings: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}

void set_colours(QLabel* label, const char* text_colour, const char* background = nullptr) {
    QString style = QStringLiteral("color: %1;").arg(QLatin1String(text_colour));
    if (background != nullptr) style += QStringLiteral(" background-color: %1;").arg(QLatin1String(background));
    label->setStyleSheet(style);
}

// The window keeps the layout's fixed boxes; where the fonts of this desktop are wider than the
// ones the layout was drawn for, a label's font shrinks until its text fits its box.
void fit_text(QLabel* label) {
    QFont font = label->font();
    const double nominal = label->property("nominal_point_size").isValid()
                               ? label->property("nominal_point_size").toDouble()
                               : font.pointSizeF();
    label->setProperty("nominal_point_size", nominal);
    font.setPointSizeF(nominal);
    const int room = label->width() - 2;
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > room)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

QFrame* make_frame(QWidget* parent, QRect geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

}  // namespace

NoticeWindow::NoticeWindow(AppContext& ctx, Platform& platform, std::function<void()> show_main_window,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ctx_(ctx),
      show_main_window_(std::move(show_main_window)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("アドリオ -\u3000お知らせ"));
    setFixedSize(kWidthPx, kHeightPx);
    build_controls();
    centre_on_screen();

    platform.set_topmost(this, true);
    label4_->setText(templates::shown_previous_ip(ctx_.state.last_ip));
    label5_->setText(ctx_.state.current_ip);
    label7_->setText(text_format::date_time_stamp(ctx_.now()));
    label8_->setText(ctx_.state.last_time);
    for (QLabel* label : findChildren<QLabel*>()) fit_text(label);
    ctx_.reload_elapsed = 0;
    platform.beep();

    timer_osi_.setInterval(1000);
    connect(&timer_osi_, &QTimer::timeout, this, &NoticeWindow::timer_osi_tick);
    timer_osi_.start();
}

void NoticeWindow::build_controls() {
    setFont(proportional_font(9));
    QFrame* frame1 = make_frame(this, twips::rect(120, 0, 4335, 735));
    label1_ = make_label(frame1, QStringLiteral("IPアドレスの変更を感知しました"), twips::rect(240, 240, 3855, 375));
    label1_->setFont(proportional_font(14.25));
    set_colours(label1_, "#0000ff");

    QFrame* frame2 = make_frame(this, twips::rect(120, 840, 4335, 1695));
    const QFont caption_font = proportional_font(11.25);
    const QFont address_font = fixed_pitch_font(12);
    const QString layout_address = QStringLiteral("127.127.127.127");
    const QString layout_stamp = QStringLiteral("(2002/12/13 - 13:15:12)");

    label3_ = make_label(frame2, QStringLiteral("新しいＩＰアドレス"), twips::rect(240, 420, 1695, 255));
    label3_->setFont(caption_font);
    label5_ = make_label(frame2, layout_address, twips::rect(2160, 360, 1830, 255));
    label5_->setFont(address_font);
    label5_->setAlignment(Qt::AlignCenter);
    set_colours(label5_, "#ff0000", "#ffffff");
    label7_ = make_label(frame2, layout_stamp, twips::rect(2160, 640, 1935, 255));
    set_colours(label7_, "#0000ff");

    label2_ = make_label(frame2, QStringLiteral("以前のＩＰアドレス"), twips::rect(240, 1120, 1695, 255));
    label2_->setFont(caption_font);
    label4_ = make_label(frame2, layout_address, twips::rect(2160, 1080, 1830, 255));
    label4_->setFont(address_font);
    label4_->setAlignment(Qt::AlignCenter);
    set_colours(label4_, "#000000", "#ffffff");
    label8_ = make_label(frame2, layout_stamp, twips::rect(2160, 1360, 1935, 255));
    set_colours(label8_, "#0000ff");

    command1_ = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    command1_->setGeometry(twips::rect(2160, 2640, 2295, 375));
    command1_->setAutoDefault(false);
    connect(command1_, &QPushButton::clicked, this, &QWidget::close);

    label6_ = make_label(this, QStringLiteral("(自動Close\u3000残り60秒)"), twips::rect(240, 2760, 1815, 255));
    set_colours(label6_, "#0000ff");
}

void NoticeWindow::centre_on_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect box(QPoint(0, 0), size());
    box.moveCenter(screen->geometry().center());
    move(box.topLeft());
}

void NoticeWindow::timer_osi_tick() {
    const QString seconds = text_format::time_text(ctx_.now()).right(2);
    if (seconds != last_seconds_text_) {
        last_seconds_text_ = seconds;
        ++seconds_counted_;
        const int remaining = 60 - seconds_counted_;
        label6_->setText(QStringLiteral("(自動Close\u3000残り") + QString::number(remaining) + QStringLiteral("秒)"));
        fit_text(label6_);
    }
    if (ctx_.reload_elapsed >= 60) {
        timer_osi_.stop();
        close();
    }
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    timer_osi_.stop();
    if (ctx_.settings.tray_mode == 0 && show_main_window_) show_main_window_();
    event->accept();
}

QString NoticeWindow::heading_text() const { return label1_->text(); }
QString NoticeWindow::new_ip_text() const { return label5_->text(); }
QString NoticeWindow::new_stamp_text() const { return label7_->text(); }
QString NoticeWindow::previous_ip_text() const { return label4_->text(); }
QString NoticeWindow::previous_stamp_text() const { return label8_->text(); }
QString NoticeWindow::countdown_text() const { return label6_->text(); }
