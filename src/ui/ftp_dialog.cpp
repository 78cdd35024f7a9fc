/*
 * Lays out the FTP settings dialog, moves its values to and from the shared settings, and runs a
 * test upload from it. Construction goes in a fixed order: build, load, connect, then claim the
 * template hook. A test first stores the fields, then starts the upload, whose result arrives
 * later through a callback. That result may lead to one question about trusting the server, and a
 * yes starts the upload a second time. Closing gives the hook back and calls the function that
 * shows the previous dialog.
 */
#include "ui/ftp_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/program_version.h"
#include "core/app_context.h"
#include "core/upload_result.h"
#include "platform/platform.h"
#include "ui/certificate_trust.h"
#include "ui/fonts.h"
#include "ui/window_parts.h"

using window_parts::button;
using window_parts::label;
using window_parts::place;
using window_parts::set_text_colour;

namespace {

const QString kTitle = QStringLiteral("自動再取得の設定\u3000-\u3000FTPアップロードの設定");

// Positions and sizes are in the layout's twips and count from the parent, so the rows are
// relative to their frame and not to the dialog.
QLineEdit* place_field(QWidget* parent, const char* name, int left, int top, int width, int height,
                       const QFont& font) {
    auto* field = place<QLineEdit>(parent, name, left, top, width, height);
    field->setFont(font);
    field->setTextMargins(0, 0, 0, 0);
    return field;
}

}  // namespace

FtpDialog::FtpDialog(AppContext& ctx, Platform& platform, Upload upload, std::function<void()> show_reload_sel,
                     QWidget* parent)
    : ModelessDialog(parent),
      ctx_(ctx),
      platform_(platform),
      upload_(std::move(upload)),
      trust_host_key_([&ctx](const QString& line) { return trust_host_key(ctx, line); }),
      show_reload_sel_(std::move(show_reload_sel)) {
    setObjectName(QStringLiteral("ftp"));
    window_parts::make_fixed_dialog(this, kTitle, kWidthTwips, kHeightTwips);
    build_controls();
    // Loading comes before connecting, so that setting the check box here does not run
    // template_switch_toggled() and write to the settings.
    load_settings();
    connect_controls();
    // The hook holds a bare pointer to this dialog, so it must be given back before the dialog is
    // gone. Unchecking the box emits toggled, which also sets ftp_tempfile_on to 0 and disables
    // the file name field.
    ctx_.template_hooks.page_template_switched_off = [this] { ftp_tempfile_on_->setChecked(false); };
}

// This path only gives back the hook; show_reload_sel_ is called from closing_steps() alone.
FtpDialog::~FtpDialog() {
    // Closed dialogs gave the hook back already; a newer dialog may hold it by now.
    if (!is_closing()) return_hooks();
}

void FtpDialog::build_controls() {
    build_banner();
    // The frame's right edge is at 120 + 7335 = 7455, the same as that of the 詳細 button below,
    // 6600 + 855. Change one and the other has to follow.
    QGroupBox* box = window_parts::captioned_frame(this, "ftp_set", kTitle, 120, 960, 7335, 5895);
    build_server_rows(box);
    build_login_rows(box);
    build_template_rows(box);
    command3_ = button(this, "Command3", QStringLiteral("OK(&O)"), 720, 6960, 2895, 375);
    command4_ = button(this, "Command4", QStringLiteral("キャンセル(&C)"), 3600, 6960, 2895, 375);
    // In the free space right of the bottom row, flush with the frame's right edge.
    detail_ = button(this, "detail", QStringLiteral("詳細..."), 6600, 6960, 855, 375);
    window_parts::fit_texts(this);
}

void FtpDialog::build_banner() {
    QGroupBox* frame2 = window_parts::frame(this, "Frame2", 120, 120, 7335, 615);
    QLabel* label2 = label(frame2, "Label2", kTitle, 1080, 240, 4815, 255);
    label2->setFont(proportional_font(12));
    set_text_colour(label2, Qt::blue);
}

void FtpDialog::build_server_rows(QWidget* box) {
    const QFont fixed = fixed_pitch_font(9.75);
    const QFont example = fixed_pitch_font(9);
    label(box, "Label1", QStringLiteral("接続先ＦＴＰサーバーのアドレス"), 120, 480, 2655, 255)->setFont(proportional_font(9.75));
    ftp_ip_ = place_field(box, "ftp_ip", 2880, 480, 4215, 270, fixed);
    label(box, "Label4", QStringLiteral("（例） ftp.example.jp 等"), 3000, 840, 2415, 255)->setFont(example);
    label(box, "Label3", QStringLiteral("アップロード先ディレクトリパス"), 360, 1200, 2415, 255);
    ftp_dir_ = place_field(box, "ftp_dir", 2880, 1200, 4215, 270, fixed);
    ftp_dir_->setText(QStringLiteral("./"));
    label(box, "Label7", QStringLiteral("（例） ./public_html 等"), 3000, 1560, 2535, 255)->setFont(example);
    label(box, "Label9", QStringLiteral("アップロード先ファイル名"), 720, 1920, 2055, 255);
    ftp_file_ = place_field(box, "ftp_file", 2880, 1920, 4215, 270, fixed);
    ftp_file_->setText(QStringLiteral("ip.html"));
    label(box, "Label10", QStringLiteral("（例） ip.html 等"), 3000, 2280, 2535, 255)->setFont(example);
}

void FtpDialog::build_login_rows(QWidget* box) {
    label(box, "Label5", QStringLiteral("ログインＩＤ"), 1440, 2760, 975, 255);
    ftp_id_ = place_field(box, "ftp_id", 2880, 2760, 3135, 270, fixed_pitch_font(9.75));
    label(box, "Label8", QStringLiteral("ログインパスワード"), 840, 3165, 1575, 255);
    ftp_pw_ = place_field(box, "ftp_pw", 2880, 3120, 3135, 270, proportional_font(9.75));
    ftp_pw_->setEchoMode(QLineEdit::Password);
    ftp_pw_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // one "*" per character
    label(box, "Label6", QStringLiteral("ニックネーム"), 1320, 3645, 1095, 255);
    ftp_nick_ = place_field(box, "ftp_nick", 2880, 3600, 3135, 270, font());
    command2_ = button(box, "Command2", QStringLiteral("クリア"), 6240, 3600, 735, 255);
    window_parts::set_point_size(command2_, 8.25);
    QLabel* label11 = label(box, "Label11",
                            QStringLiteral("出力ファイル内に、ニックネームを登録することができます。これによりユーザー識別が容易になります。未設定でも構いません。"),
                            3000, 3960, 3735, 615);
    set_text_colour(label11, Qt::blue);
}

void FtpDialog::build_template_rows(QWidget* box) {
    label(box, "Label15", QStringLiteral("テンプレートを使用する"), 600, 4560, 1815, 375);
    ftp_tempfile_on_ = place<QCheckBox>(box, "ftp_tempfile_on", 2520, 4560, 255, 300);
    ftp_tempfile_ = place_field(box, "ftp_tempfile", 2880, 4560, 3135, 270, font());
    command5_ = button(box, "Command5", QStringLiteral("クリア"), 6240, 4560, 735, 255);
    window_parts::set_point_size(command5_, 8.25);
    QLabel* label16 = label(box, "Label16",
                            QStringLiteral("ユーザーテンプレートを使用する場合、ここにファイル名を入力して下さい。テンプレートファイルを使用しない場合はデフォルトテンプレートが適用されます。"),
                            3000, 4920, 4215, 615);
    set_text_colour(label16, Qt::blue);
    command1_ = button(box, "Command1", QStringLiteral("FTPアップロードテスト"), 240, 5280, 2055, 375);
    QLabel* label12 = label(box, "Label12", QStringLiteral("※ファイル名は必ずフルパスで！"), 3000, 5520, 2775, 255);
    set_text_colour(label12, Qt::red);
}

void FtpDialog::connect_controls() {
    connect(ftp_tempfile_on_, &QCheckBox::toggled, this, &FtpDialog::template_switch_toggled);
    connect(command2_, &QPushButton::clicked, ftp_nick_, &QLineEdit::clear);
    connect(command5_, &QPushButton::clicked, ftp_tempfile_, &QLineEdit::clear);
    connect(command1_, &QPushButton::clicked, this, &FtpDialog::run_test_upload);
    // The fields are stored before close(), so the settings already hold the new values when the
    // previous dialog comes back.
    connect(command3_, &QPushButton::clicked, this, [this] {
        store_fields();
        close();
    });
    // Cancel skips store_fields() but takes nothing back: a toggled template switch and the fields
    // stored by a test upload stay in the settings.
    connect(command4_, &QPushButton::clicked, this, &QWidget::close);
    connect(detail_, &QPushButton::clicked, this, [this] {
        // The function is empty until set_open_extended_settings() is called, and calling an empty
        // std::function throws.
        if (open_extended_settings_) open_extended_settings_();
    });
}

void FtpDialog::load_settings() {
    const Settings& s = ctx_.settings;
    ftp_ip_->setText(s.ftp_ip);
    ftp_id_->setText(s.ftp_id);
    ftp_pw_->setText(s.ftp_pw);
    ftp_dir_->setText(s.ftp_dir);
    ftp_file_->setText(s.ftp_file);
    ftp_nick_->setText(s.ftp_nick);
    ftp_tempfile_->setText(s.ftp_tempfile);
    // Only the value 1 counts as on; 0 and any other number leave the box unchecked.
    ftp_tempfile_on_->setChecked(s.ftp_tempfile_on == 1);
    // Set by hand because the toggled signal is not connected yet during construction.
    ftp_tempfile_->setEnabled(ftp_tempfile_on_->isChecked());
}

// Copies the texts exactly as typed, without trimming. The template switch is left out because
// template_switch_toggled() has already written it.
void FtpDialog::store_fields() {
    Settings& s = ctx_.settings;
    s.ftp_ip = ftp_ip_->text();
    s.ftp_dir = ftp_dir_->text();
    s.ftp_file = ftp_file_->text();
    s.ftp_id = ftp_id_->text();
    s.ftp_pw = ftp_pw_->text();
    s.ftp_nick = ftp_nick_->text();
    s.ftp_tempfile = ftp_tempfile_->text();
}

void FtpDialog::template_switch_toggled(bool checked) {
    ctx_.settings.ftp_tempfile_on = checked ? 1 : 0;
    ftp_tempfile_->setEnabled(checked);
}

void FtpDialog::run_test_upload() {
    const Platform::Answer answer =
        platform_.message_box(this, Platform::Icon::None, program_version::kProductName,
                              QStringLiteral("FTPアップロードテストを行います。よろしいですか？"), Platform::Buttons::YesNo);
    if (answer != Platform::Answer::Yes) return;
    // upload_ receives no field values, so they go into the settings first. They stay there
    // whatever the outcome of the test.
    store_fields();
    start_test_upload(false);
}

// key_asked is false for the user's own test and true for the repeat after a yes. It limits each
// test to one trust question, so a server that is still refused cannot cause an endless round of
// questions.
void FtpDialog::start_test_upload(bool key_asked) {
    QPointer<FtpDialog> self(this);
    // The upload may end after the dialog was closed or destroyed. The QPointer is then null or
    // is_closing() is true, and the result is dropped without a message.
    const QString error = upload_([self, key_asked](const UploadResult& result) {
        if (self && !self->is_closing()) self->test_upload_ended(result, key_asked);
    });
    // A non-empty text means the upload did not start, so it is reported here.
    if (!error.isEmpty())
        platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                              QStringLiteral("FTPアップロードを開始できませんでした。\r") + error, Platform::Buttons::Ok);
}

// Checks in this order: a certificate to ask about, success, an unknown host key, failure. For
// example, an unknown key with key_asked false leads to the question, and a yes to a second run
// with key_asked true; if the key is still unknown then, the result falls through to the failure
// message.
void FtpDialog::test_upload_ended(const UploadResult& result, bool key_asked) {
    // A TLS certificate that did not verify: asked once like an unknown SSH key. The upload
    // may still have gone through without TLS, when TLS was only taken as offered.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // ask() comes last, so the user sees the question only when the other conditions hold. A no
    // continues below, to the success or the failure message as the upload went.
    if (!result.certificate.is_null() && !key_asked && certificate_trust::why_not(result.certificate, now).isEmpty() &&
        certificate_trust::ask(platform_, this, ctx_, result.certificate)) {
        start_test_upload(true);
        return;
    }
    if (result.uploaded) {
        platform_.message_box(this, Platform::Icon::Information, program_version::kProductName,
                              QStringLiteral("FTPアップロードテストが完了しました。"), Platform::Buttons::Ok);
        return;
    }
    // A server never seen before: asked once, and a yes is remembered before the upload runs again.
    if (result.host_key == UploadResult::HostKey::Unknown && !key_asked && !result.known_host_line.isEmpty()) {
        const Platform::Answer answer = platform_.message_box(
            this, Platform::Icon::Question, program_version::kProductName,
            QStringLiteral("接続先のSSHサーバーの鍵はまだ登録されていません。\r\r%1\r\rこの鍵を信頼して接続しますか？")
                .arg(result.fingerprint),
            Platform::Buttons::YesNo);
        // A no ends the test without a failure message, since the user has just made that choice.
        if (answer != Platform::Answer::Yes) return;
        // A non-empty text means the key was not registered, so the upload is not repeated.
        if (const QString error = trust_host_key_(result.known_host_line); !error.isEmpty()) {
            platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                                  QStringLiteral("サーバーの鍵を登録できませんでした。\r") + error, Platform::Buttons::Ok);
            return;
        }
        start_test_upload(true);
        return;
    }
    // The refusal text is judged with the same time as why_not() above, so both see the
    // certificate's validity at one moment.
    platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                          QStringLiteral("FTPアップロードに失敗しました。\r") + result.reason +
                              certificate_trust::refusal(result.certificate, now),
                          Platform::Buttons::Ok);
}

void FtpDialog::closing_steps() {
    // Given back first: if showing the other dialog led to a new claim on the hook, clearing it
    // afterwards would erase that claim.
    return_hooks();
    if (show_reload_sel_) show_reload_sel_();
}

// Clears the hook without checking who holds it, which is why the destructor calls this only for a
// dialog that was not closing.
void FtpDialog::return_hooks() { ctx_.template_hooks.page_template_switched_off = nullptr; }
