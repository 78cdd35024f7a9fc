/*
 * Asks a site for the newest version number and weighs the reply against the program's own. The
 * start button hands the site to the query, which comes back through one of two signals: a failure
 * only changes the status line, an answer becomes a number and ends in a message box. Yes in that
 * box opens the download page of the same site object.
 */
#include "ui/version_checker.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/text_format.h"
#include "platform/platform.h"
#include "ui/fonts.h"
#include "ui/help_actions.h"
#include "ui/window_parts.h"
#include "core/program_version.h"

namespace {

const QString kTitle = QStringLiteral("Version Checker");
const QString kVersionAndDate = program_version::kNumber + QStringLiteral(" - ") + program_version::kDate;

QString newer_version_text(const QString& shown_reply) {
    return QStringLiteral("今お使いの [アドリオ] より新しいバージョンが見つかりました。\r\r") +
           QStringLiteral("      現在のバージョンは Ver ") + kVersionAndDate + QStringLiteral(" です。\r") +
           QStringLiteral("      最新のバージョンは Ver ") + shown_reply + QStringLiteral(" です。\r\r\r") +
           QStringLiteral("         最新版のダウンロードページを開きますか？");
}

QString current_version_text() {
    return QStringLiteral("今お使いの [アドリオ Ver ") + program_version::kNumber + QStringLiteral("] は最新です。");
}

QString not_detected_text() {
    return QStringLiteral("最新バージョンの検出が出来ませんでした。\r最新版のダウンロードページを開きますか？");
}

}  // namespace

VersionChecker::VersionChecker(Platform& platform, VersionSite site, std::function<void()> show_main_window,
                               QWidget* parent)
    : ModelessDialog(parent),
      platform_(platform),
      site_(std::move(site)),
      show_main_window_(std::move(show_main_window)),
      query_(this) {
    setObjectName(QStringLiteral("verchk"));
    window_parts::make_fixed_dialog(this, kTitle, kWidthTwips, kHeightTwips);
    // Has to come before the connects below: command1_ and command2_ are null until the controls
    // are built.
    build_controls();
    platform_.set_topmost(this, true);

    connect(&query_, &VersionQuery::failed, this, &VersionChecker::send_failed);
    connect(&query_, &VersionQuery::answered, this, [this](const QString& reply) {
        show_status(QStringLiteral("チェックが完了しました．．．"));
        tell_result(reply);
    });
    connect(command1_, &QPushButton::clicked, this, &VersionChecker::start_check);
    connect(command2_, &QPushButton::clicked, this, &QWidget::close);
}

void VersionChecker::build_controls() {
    QGroupBox* frame1 = window_parts::frame(this, "Frame1", 120, 0, 3855, 975);
    QLabel* label2 = window_parts::label(frame1, "Label2", QStringLiteral("現在のバージョン　：　") + kVersionAndDate, 240,
                                         240, 3495, 255);
    // Set before fit_texts, because the first fit stores the font it finds as the layout font and
    // later fits start again from that one.
    label2->setFont(proportional_font(9.75));
    label1_ = window_parts::label(frame1, "Label1", QStringLiteral("[アドリオ] が最新かどうかチェックします"), 120, 600,
                                  3615, 255);
    label1_->setAlignment(Qt::AlignCenter);
    command1_ = window_parts::button(this, "Command1", QStringLiteral("チェック開始(&C)"), 120, 1080, 1935, 375);
    command2_ = window_parts::button(this, "Command2", QStringLiteral("閉じる(&E)"), 2040, 1080, 1935, 375);
    window_parts::fit_texts(this);
}

// Each new text is fitted afresh from the layout font, so a short status after a long one gets its
// full size back.
void VersionChecker::show_status(const QString& text) {
    label1_->setText(text);
    window_parts::fit_text(label1_);
}

// Only four characters count: "1.256" is read as "1.25" and gives 125, while "10.25" is cut to
// "10.2" and loses its last digit.
double VersionChecker::reply_version(const QString& reply) {
    return text_format::leading_number(QStringView(reply).left(4)) * 100;
}

QString VersionChecker::shown_reply(const QString& reply) {
    QString shown = reply;
    const auto line_end =
        std::find_if(shown.cbegin(), shown.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    // With no line break line_end is the end and nothing is cut; a reply that begins with one
    // becomes empty.
    shown.truncate(line_end - shown.cbegin());
    // Decoded from CP932, every character is one UTF-16 unit: the cut never halves one.
    shown.truncate(kShownReplyChars);
    return shown;
}

void VersionChecker::start_check() {
    show_status(QStringLiteral("最新バージョンの確認をしています．．．"));
    query_.start(site_);
}

void VersionChecker::send_failed() { show_status(QStringLiteral("バージョンチェックに失敗しました．．．")); }

// A reply without a leading number counts as 0 and lands in the last branch, as does a number
// below this program's; there the failure text replaces the "completed" status set just before.
void VersionChecker::tell_result(const QString& reply) {
    const double version = reply_version(reply);
    if (version > program_version::kHundredths) {
        offer_download(newer_version_text(shown_reply(reply)));
    } else if (version == program_version::kHundredths) {
        platform_.message_box(this, Platform::Icon::Information, kTitle, current_version_text(), Platform::Buttons::Ok);
    } else {
        show_status(QStringLiteral("バージョンチェックに失敗しました．．．"));
        offer_download(not_detected_text());
    }
}

void VersionChecker::offer_download(const QString& text) {
    // The dialog can be destroyed while the box waits for its answer, so alive is tested before
    // any member is read. Callers must likewise touch no member after this returns.
    const QPointer<VersionChecker> alive(this);
    const Platform::Answer answer =
        platform_.message_box(this, Platform::Icon::None, kTitle, text, Platform::Buttons::YesNo);
    if (alive && answer == Platform::Answer::Yes) shell_open(platform_, this, site_.download_page());
}

QString VersionChecker::status_text() const { return label1_->text(); }

void VersionChecker::closing_steps() {
    query_.stop();
    // The callback may be empty, and calling an empty std::function throws.
    if (show_main_window_) show_main_window_();
}
