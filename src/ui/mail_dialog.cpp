/*
 * Builds the mail settings dialog, fills it from the shared settings and carries its edits back to
 * them. The constructor makes the controls, shows the stored values and only then connects the
 * signals, so filling the fields sets off no handler. Text edits stay in the widgets until OK or
 * the test mail copies them over, while the check boxes store their state as soon as they change.
 * While the dialog is open it also lends its template path to the rest of the program through
 * hooks in the application context, which have to be cleared before it goes. The test mail reports
 * back through a callback that may arrive late and may lead to one repeat.
 */
#include "ui/mail_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/program_version.h"
#include "core/app_context.h"
#include "platform/platform.h"
#include "ui/certificate_trust.h"
#include "ui/fonts.h"
#include "ui/window_parts.h"

using window_parts::button;
using window_parts::frame;
using window_parts::label;
using window_parts::place;

namespace {

const QString kClear = QStringLiteral("クリア");

// A multi-line field that scrolls sideways instead of wrapping; Tab moves on to the next control.
QPlainTextEdit* address_field(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* field = place<QPlainTextEdit>(parent, name, left, top, width, height);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With wrapping off, a long address list runs past the right edge, so the sideways scroll bar
    // stays in view and the vertical one gives up its space.
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setTabChangesFocus(true);
    return field;
}

QLabel* coloured_label(QWidget* parent, const char* name, const QString& text, const QColor& colour, int left,
                       int top, int width, int height) {
    QLabel* made = label(parent, name, text, left, top, width, height);
    window_parts::set_text_colour(made, colour);
    return made;
}

}  // namespace

// The order of the calls matters. The controls must exist before they are filled, the signals are
// connected after filling, and the template field is lent last, when it already holds the stored
// path.
MailDialog::MailDialog(AppContext& ctx, Platform& platform, Links links, QWidget* parent)
    : ModelessDialog(parent), ctx_(ctx), platform_(platform), links_(std::move(links)) {
    setObjectName(QStringLiteral("mail"));
    window_parts::make_fixed_dialog(this, QStringLiteral("自動再取得の設定 - メールアドレスの設定"), kWidthTwips,
                                    kHeightTwips);
    build_controls();
    show_settings();
    connect_controls();
    lend_template_field();
}

// Covers a dialog that is destroyed without being closed, for instance together with its parent.
// The hooks capture this object and would otherwise outlive it.
MailDialog::~MailDialog() {
    // Closed dialogs gave the field back already; a newer dialog may hold the hooks by now.
    if (!is_closing()) take_back_template_field();
}

// Positions are in twips, and those of a control inside a frame count from that frame. The frames
// start at 120 and are 10215 wide, so they end at 10335 and leave a margin of 120 to the dialog's
// width of 10455. Qt takes the Tab order from the order of creation, so moving a line here or in
// the row builders also changes where Tab goes.
void MailDialog::build_controls() {
    QGroupBox* frame2 = frame(this, "Frame2", 120, 120, 10215, 615);
    QLabel* banner = coloured_label(frame2, "Label1", QStringLiteral("自動再取得の設定\u3000-\u3000メールアドレスの設定"),
                                    Qt::blue, 2880, 240, 4815, 255);
    banner->setFont(proportional_font(12));

    QGroupBox* frame1 =
        window_parts::captioned_frame(this, "Frame1", QStringLiteral("Ｅメールアドレスの設定"), 120, 840, 10215, 6015);
    build_address_rows(frame1);
    build_server_rows(frame1);
    build_template_rows(frame1);

    command1_ = button(frame1, "Command1", QStringLiteral("メール送信テスト"), 240, 5400, 1935, 375);
    mail_err_chk_ = window_parts::choice<QCheckBox>(
        frame1, "mail_err_chk", QStringLiteral("IPアドレスの取得に失敗した場合に、エラーを示すメールを送信します"), 2760, 5520,
        5655, 375);

    command3_ = button(this, "Command3", QStringLiteral("OK(&O)"), 2400, 6960, 2775, 375);
    command3_->setDefault(true);
    command2_ = button(this, "Command2", QStringLiteral("キャンセル(&C)"), 5160, 6960, 2775, 375);
    // In the free space right of the bottom row, flush with the frame's right edge.
    detail_ = button(this, "detail", QStringLiteral("詳細..."), 9240, 6960, 1095, 375);

    // Comes after the last control, since it can only reach children that exist by now.
    window_parts::fit_texts(this);
}

void MailDialog::build_address_rows(QWidget* frame) {
    QLabel* to_caption = label(frame, "Label2", QStringLiteral("宛先Ｅメールアドレス"), 240, 480, 1815, 255);
    to_caption->setFont(proportional_font(9.75));
    label(frame, "Label9", QStringLiteral("(TO)"), 2520, 360, 375, 375);
    mail_to_ = address_field(frame, "mail_to", 3120, 240, 6855, 585);
    mail_to_->setFont(proportional_font(9.75));
    mail_clr1_ = button(frame, "mail_clr1", kClear, 2280, 600, 705, 255);
    label(frame, "Label11", QStringLiteral("（例） info@example.jp"), 360, 720, 1455, 255);
    coloured_label(frame, "Label13", QStringLiteral("(TO)には必ず１件以上のアドレスを入力してください。（ＢＣＣのみは不可）"),
                   Qt::blue, 3240, 900, 5775, 255);
    coloured_label(frame, "Label12", QStringLiteral("※宛先が複数の場合は \"\uFF0C\"(カンマ)で区切ります"), Qt::red, 240,
                   1080, 1935, 375);

    label(frame, "Label10", QStringLiteral("(BCC)"), 2520, 1320, 495, 255);
    mail_bcc_ = address_field(frame, "mail_bcc", 3120, 1200, 6855, 615);
    mail_clr2_ = button(frame, "mail_clr2", kClear, 2280, 1560, 705, 255);
    coloured_label(frame, "Label14", QStringLiteral("(BCC)は入力しなくても構いません。"), Qt::blue, 3240, 1920, 4095,
                   255);
}

void MailDialog::build_server_rows(QWidget* frame) {
    label(frame, "Label3", QStringLiteral("送信元Ｅメールアドレス"), 720, 2160, 1815, 255);
    mail_from_ = place<QLineEdit>(frame, "mail_from", 3120, 2160, 4695, 270);
    mail_from_->setFont(fixed_pitch_font(9.75));
    label(frame, "Label4", QStringLiteral("（例） taro@example.jp ※ご自分のメールアドレスを入力"), 3240, 2520, 3855, 255);

    label(frame, "Label5", QStringLiteral("SMTPサーバー"), 1320, 2880, 1215, 255);
    mail_smtp_ = place<QLineEdit>(frame, "mail_smtp", 3120, 2880, 4695, 270);
    mail_smtp_->setFont(fixed_pitch_font(9.75));
    label(frame, "Label6", QStringLiteral("（例） smtp.example.jp  ※使用されている送信メールサーバーを入力"), 3240, 3240,
          5415, 255);

    label(frame, "Label7", QStringLiteral("ニックネーム"), 1440, 3720, 975, 255);
    mail_nick_ = place<QLineEdit>(frame, "mail_nick", 3120, 3720, 4815, 270);
    mail_clr3_ = button(frame, "mail_clr3", kClear, 8040, 3720, 615, 255);
    window_parts::set_point_size(mail_clr3_, 8.25);
    // The blanks push the second sentence onto the label's next line.
    coloured_label(frame, "Label8",
                   QStringLiteral("送信メール内に、ニックネームを登録することができます。") + QString(22, u' ') +
                       QStringLiteral("これによりユーザー識別が容易になります。未設定でも構いません。"),
                   Qt::blue, 3240, 4080, 5655, 615);
}

// The check box, the path and its clear button form one group: the path can be edited only while
// the box is checked, which show_settings() sets up and template_switch_clicked() keeps up.
void MailDialog::build_template_rows(QWidget* frame) {
    const QString use_template = QStringLiteral("テンプレートを使用する");
    label(frame, "Label15", use_template, 720, 4560, 1935, 375);
    // The box has no caption of its own: the label to its left names it.
    mail_tempfile_on_ = place<QCheckBox>(frame, "mail_tempfile_on", 2760, 4560, 255, 300);
    mail_tempfile_on_->setAccessibleName(use_template);
    mail_tempfile_ = place<QLineEdit>(frame, "mail_tempfile", 3120, 4560, 4815, 270);
    mail_clr4_ = button(frame, "mail_clr4", kClear, 8040, 4560, 615, 255);
    window_parts::set_point_size(mail_clr4_, 8.25);
    coloured_label(frame, "Label16",
                   QStringLiteral("ユーザーテンプレートを使用する場合、ここにファイル名を入力して下さい。") +
                       QString(17, u' ') +
                       QStringLiteral("テンプレートファイルを使用しない場合はデフォルトテンプレートが適用されます。"),
                   Qt::blue, 3240, 4920, 6615, 375);
    coloured_label(frame, "Label17", QStringLiteral("※ファイル名は必ずフルパスで！"), Qt::red, 3240, 5280, 2775, 255);
}

// Cancel closes without copying the text fields, but what the check boxes have written by then
// stays in the settings.
void MailDialog::connect_controls() {
    connect(mail_err_chk_, &QCheckBox::toggled, this,
            [this](bool checked) { ctx_.settings.mail_err_chk = checked ? 1 : 0; });
    connect(mail_tempfile_on_, &QCheckBox::toggled, this, &MailDialog::template_switch_clicked);
    connect(mail_clr1_, &QPushButton::clicked, mail_to_, &QPlainTextEdit::clear);
    connect(mail_clr2_, &QPushButton::clicked, mail_bcc_, &QPlainTextEdit::clear);
    connect(mail_clr3_, &QPushButton::clicked, mail_nick_, &QLineEdit::clear);
    // Clearing from code also works on a disabled field. The lent path is empty from that moment,
    // the stored one only after OK or a test.
    connect(mail_clr4_, &QPushButton::clicked, mail_tempfile_, &QLineEdit::clear);
    connect(command1_, &QPushButton::clicked, this, &MailDialog::send_test_mail);
    connect(command3_, &QPushButton::clicked, this, &MailDialog::accept_settings);
    connect(command2_, &QPushButton::clicked, this, &QWidget::close);
    connect(detail_, &QPushButton::clicked, this, [this] {
        // A link may be left unset, and calling an empty std::function throws.
        if (links_.open_extended_settings) links_.open_extended_settings();
    });
}

// A switch counts as on only when its setting is exactly 1. Any other number shows as off and is
// left as it is until the box is toggled.
void MailDialog::show_settings() {
    const Settings& s = ctx_.settings;
    mail_from_->setText(s.mail_from);
    mail_to_->setPlainText(s.mail_to);
    mail_bcc_->setPlainText(s.mail_bcc);
    mail_smtp_->setText(s.mail_smtp);
    mail_nick_->setText(s.mail_nick);
    mail_tempfile_->setText(s.mail_tempfile);
    mail_err_chk_->setChecked(s.mail_err_chk == 1);
    mail_tempfile_on_->setChecked(s.mail_tempfile_on == 1);
    // Set by hand, because the toggled signal is not connected yet and would not fire for an
    // unchanged box anyway.
    mail_tempfile_->setEnabled(mail_tempfile_on_->isChecked());
}

// While the dialog is open, the change mail takes its template from the field as it stands,
// and a template that cannot be read switches the check box off here too.
void MailDialog::lend_template_field() {
    TemplateHooks& hooks = ctx_.template_hooks;
    // The answer holds a value even when the field is empty; that no dialog is open is told by the
    // hook itself being null.
    hooks.mail_dialog_template_path = [this]() -> std::optional<QString> { return mail_tempfile_->text(); };
    // Unchecking raises toggled, so template_switch_clicked() also stores 0 and disables the path
    // field.
    hooks.mail_template_switched_off = [this] { mail_tempfile_on_->setChecked(false); };
}

// Clears the hooks without looking at who set them, so it may run only while they still belong to
// this dialog.
void MailDialog::take_back_template_field() {
    ctx_.template_hooks.mail_dialog_template_path = nullptr;
    ctx_.template_hooks.mail_template_switched_off = nullptr;
}

// Runs for each change of the box, by a click or through the hook, so the setting and the field's
// state cannot drift apart.
void MailDialog::template_switch_clicked(bool checked) {
    ctx_.settings.mail_tempfile_on = checked ? 1 : 0;
    mail_tempfile_->setEnabled(checked);
}

// Takes the texts as typed, without trimming or checking them. The check boxes are left out
// because their handlers have stored them already.
void MailDialog::copy_fields_to_settings() {
    Settings& s = ctx_.settings;
    s.mail_to = mail_to_->toPlainText();
    s.mail_bcc = mail_bcc_->toPlainText();
    s.mail_from = mail_from_->text();
    s.mail_smtp = mail_smtp_->text();
    s.mail_nick = mail_nick_->text();
    s.mail_tempfile = mail_tempfile_->text();
}

// The copy comes first, so the new values are in place when closing hands control back.
void MailDialog::accept_settings() {
    copy_fields_to_settings();
    close();
}

void MailDialog::send_test_mail() {
    const Platform::Answer answer =
        platform_.message_box(this, Platform::Icon::None, program_version::kProductName,
                              QStringLiteral("メール送信テストを行います。よろしいですか？"), Platform::Buttons::YesNo);
    if (answer != Platform::Answer::Yes) return;
    // The sender is given nothing but a callback, so the fields must be in the settings before it
    // starts. They remain there even if the dialog is cancelled afterwards.
    copy_fields_to_settings();
    run_test_mail(false);
}

// The flag travels with the callback: false for the first run, true for the repeat after the
// certificate question.
void MailDialog::run_test_mail(bool certificate_asked) {
    if (!links_.send_notice_mail) return;
    // The outcome may arrive after the dialog has deleted itself. The guarded pointer is null by
    // then, and the outcome is dropped.
    QPointer<MailDialog> self(this);
    links_.send_notice_mail([self, certificate_asked](const MailOutcome& outcome) {
        if (self) self->test_mail_ended(certificate_asked, outcome);
    });
}

// Ends in one of three ways: a second run, an error box, or nothing at all when the mail went out.
// If the repeat meets an unverified certificate again, the flag is true and the question is
// skipped, so one click leads to two runs at most.
void MailDialog::test_mail_ended(bool certificate_asked, const MailOutcome& outcome) {
    // A certificate that did not verify: asked once, and a yes is remembered before the test runs again.
    const ServerCertificate& certificate = outcome.unverified_certificate;
    // Read once, so that the check below and the refusal text judge the certificate at the same
    // moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The question stands last in the chain, so the user sees it only for a certificate that is
    // present, was not asked about in this test and has no reason against it.
    if (!certificate.is_null() && !certificate_asked && certificate_trust::why_not(certificate, now).isEmpty() &&
        certificate_trust::ask(platform_, this, ctx_, certificate)) {
        run_test_mail(true);
        return;
    }
    if (outcome.failed) {
        QString text = QStringLiteral("メール送信に失敗しました。設定に誤りがないか確認して下さい！");
        if (!outcome.failure_detail.isEmpty()) text += QStringLiteral("\r\r") + outcome.failure_detail;
        text += certificate_trust::refusal(certificate, now);
        platform_.message_box(this, Platform::Icon::Critical, program_version::kProductName, text,
                              Platform::Buttons::Ok);
    }
}

// The hooks are given back before the reload dialog takes over, so nothing started from there
// still reads this dialog's field.
void MailDialog::closing_steps() {
    take_back_template_field();
    if (links_.back_to_reload_dialog) links_.back_to_reload_dialog();
}
