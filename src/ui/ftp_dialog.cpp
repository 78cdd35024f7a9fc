#include "ui/ftp_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "core/app_context.h"
#include "platform/platform.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace {

const QString kProductName = QStringLiteral("アドリオ");
const QString kTitle = QStringLiteral("自動再取得の設定\u3000-\u3000FTPアップロードの設定");

template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twips::rect(left, top, width, height));
    return widget;
}

// The installed Japanese fonts run wider and have taller lines than the ones the dialog was
// laid out for. A one-line label that would be cut off keeps its point size and is drawn
// narrower, and centred in its box when its line is taller than the box, so that the
// characters themselves stay whole.
void fit_line(QLabel* label) {
    QFont font = label->font();
    const int needed = QFontMetrics(font).horizontalAdvance(label->text());
    if (needed > label->width()) font.setStretch(std::max(60, label->width() * 100 / needed));
    label->setFont(font);
    if (QFontMetrics(font).height() > label->height()) label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// A label of several lines shrinks its font until the wrapped text fits its box.
void fit_wrapped(QLabel* label) {
    QFont font = label->font();
    const auto wrapped_height = [&](const QFont& f) {
        return QFontMetrics(f).boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text()).height();
    };
    while (font.pointSizeF() > 6 && wrapped_height(font) > label->height()) font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

QLabel* place_label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height, const QFont& font) {
    auto* label = place<QLabel>(parent, name, left, top, width, height);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(font);
    // A box of two lines or more wraps its text.
    label->setWordWrap(height >= 600);
    if (label->wordWrap()) fit_wrapped(label);
    else fit_line(label);
    return label;
}

void set_text_colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLineEdit* place_field(QWidget* parent, const char* name, int left, int top, int width, int height,
                       const QFont& font) {
    auto* field = place<QLineEdit>(parent, name, left, top, width, height);
    field->setFont(font);
    field->setTextMargins(0, 0, 0, 0);
    return field;
}

QPushButton* place_button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                          int height) {
    auto* button = place<QPushButton>(parent, name, left, top, width, height);
    button->setText(text);
    // Return in a text field presses nothing.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

FtpDialog::FtpDialog(AppContext& ctx, Platform& platform, Upload upload, std::function<void()> show_reload_sel,
                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ctx_(ctx),
      platform_(platform),
      upload_(std::move(upload)),
      show_reload_sel_(std::move(show_reload_sel)) {
    setObjectName(QStringLiteral("ftp"));
    setModal(false);
    setWindowTitle(kTitle);
    setFixedSize(kWidthPx, kHeightPx);
    setFont(proportional_font(9));
    build_controls();
    load_settings();
    connect_controls();
    ctx_.template_hooks.page_template_switched_off = [this] { ftp_tempfile_on_->setChecked(false); };
    lending_hooks_ = true;
    centre_on_screen();
}

FtpDialog::~FtpDialog() { return_hooks(); }

void FtpDialog::build_controls() {
    build_banner();
    auto* box = place<QGroupBox>(this, "ftp_set", 120, 960, 7335, 5895);
    box->setTitle(kTitle);
    build_server_rows(box);
    build_login_rows(box);
    build_template_rows(box);
    command3_ = place_button(this, "Command3", QStringLiteral("OK(&O)"), 720, 6960, 2895, 375);
    command4_ = place_button(this, "Command4", QStringLiteral("キャンセル(&C)"), 3600, 6960, 2895, 375);
}

void FtpDialog::build_banner() {
    auto* frame2 = place<QGroupBox>(this, "Frame2", 120, 120, 7335, 615);
    QLabel* label2 = place_label(frame2, "Label2", kTitle, 1080, 240, 4815, 255, proportional_font(12));
    set_text_colour(label2, Qt::blue);
}

void FtpDialog::build_server_rows(QWidget* box) {
    const QFont fixed = fixed_pitch_font(9.75);
    const QFont example = fixed_pitch_font(9);
    place_label(box, "Label1", QStringLiteral("接続先ＦＴＰサーバーのアドレス"), 120, 480, 2655, 255, proportional_font(9.75));
    ftp_ip_ = place_field(box, "ftp_ip", 2880, 480, 4215, 270, fixed);
    place_label(box, "Label4", QStringLiteral("（例） ftp.example.jp 等"), 3000, 840, 2415, 255, example);
    place_label(box, "Label3", QStringLiteral("アップロード先ディレクトリパス"), 360, 1200, 2415, 255, font());
    ftp_dir_ = place_field(box, "ftp_dir", 2880, 1200, 4215, 270, fixed);
    ftp_dir_->setText(QStringLiteral("./"));
    place_label(box, "Label7", QStringLiteral("（例） ./public_html 等"), 3000, 1560, 2535, 255, example);
    place_label(box, "Label9", QStringLiteral("アップロード先ファイル名"), 720, 1920, 2055, 255, font());
    ftp_file_ = place_field(box, "ftp_file", 2880, 1920, 4215, 270, fixed);
    ftp_file_->setText(QStringLiteral("ip.html"));
    place_label(box, "Label10", QStringLiteral("（例） ip.html 等"), 3000, 2280, 2535, 255, example);
}

void FtpDialog::build_login_rows(QWidget* box) {
    place_label(box, "Label5", QStringLiteral("ログインＩＤ"), 1440, 2760, 975, 255, font());
    ftp_id_ = place_field(box, "ftp_id", 2880, 2760, 3135, 270, fixed_pitch_font(9.75));
    place_label(box, "Label8", QStringLiteral("ログインパスワード"), 840, 3165, 1575, 255, font());
    ftp_pw_ = place_field(box, "ftp_pw", 2880, 3120, 3135, 270, proportional_font(9.75));
    ftp_pw_->setEchoMode(QLineEdit::Password);
    ftp_pw_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // one "*" per character
    place_label(box, "Label6", QStringLiteral("ニックネーム"), 1320, 3645, 1095, 255, font());
    ftp_nick_ = place_field(box, "ftp_nick", 2880, 3600, 3135, 270, font());
    command2_ = place_button(box, "Command2", QStringLiteral("クリア"), 6240, 3600, 735, 255);
    command2_->setFont(proportional_font(8.25));
    QLabel* label11 = place_label(box, "Label11",
                                  QStringLiteral("出力ファイル内に、ニックネームを登録することができます。これによりユーザー識別が容易になります。未設定でも構いません。"),
                                  3000, 3960, 3735, 615, font());
    set_text_colour(label11, Qt::blue);
}

void FtpDialog::build_template_rows(QWidget* box) {
    place_label(box, "Label15", QStringLiteral("テンプレートを使用する"), 600, 4560, 1815, 375, font());
    ftp_tempfile_on_ = place<QCheckBox>(box, "ftp_tempfile_on", 2520, 4560, 255, 300);
    ftp_tempfile_ = place_field(box, "ftp_tempfile", 2880, 4560, 3135, 270, font());
    command5_ = place_button(box, "Command5", QStringLiteral("クリア"), 6240, 4560, 735, 255);
    command5_->setFont(proportional_font(8.25));
    QLabel* label16 = place_label(box, "Label16",
                                  QStringLiteral("ユーザーテンプレートを使用する場合、ここにファイル名を入力して下さい。テンプレートファイルを使用しない場合はデフォルトテンプレートが適用されます。"),
                                  3000, 4920, 4215, 615, font());
    set_text_colour(label16, Qt::blue);
    command1_ = place_button(box, "Command1", QStringLiteral("FTPアップロードテスト"), 240, 5280, 2055, 375);
    QLabel* label12 = place_label(box, "Label12", QStringLiteral("※ファイル名は必ずフルパスで！"), 3000, 5520, 2775, 255, font());
    set_text_colour(label12, Qt::red);
}

void FtpDialog::connect_controls() {
    connect(ftp_tempfile_on_, &QCheckBox::toggled, this, &FtpDialog::template_switch_toggled);
    connect(command2_, &QPushButton::clicked, ftp_nick_, &QLineEdit::clear);
    connect(command5_, &QPushButton::clicked, ftp_tempfile_, &QLineEdit::clear);
    connect(command1_, &QPushButton::clicked, this, &FtpDialog::run_test_upload);
    connect(command3_, &QPushButton::clicked, this, [this] {
        store_fields();
        close();
    });
    connect(command4_, &QPushButton::clicked, this, &QWidget::close);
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
    ftp_tempfile_on_->setChecked(s.ftp_tempfile_on == 1);
    ftp_tempfile_->setEnabled(ftp_tempfile_on_->isChecked());
}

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
        platform_.message_box(this, Platform::Icon::None, kProductName,
                              QStringLiteral("FTPアップロードテストを行います。よろしいですか？"), Platform::Buttons::YesNo);
    if (answer != Platform::Answer::Yes) return;
    store_fields();
    const QString error = upload_();
    if (!error.isEmpty())
        platform_.message_box(this, Platform::Icon::Warning, kProductName,
                              QStringLiteral("FTPアップロードを開始できませんでした。\r") + error, Platform::Buttons::Ok);
}

void FtpDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closed_) return;
    closed_ = true;
    return_hooks();
    if (show_reload_sel_) show_reload_sel_();
}

// Given back once, on closing: a closed dialog waiting for its deletion must not take the
// hook from the next one opened meanwhile.
void FtpDialog::return_hooks() {
    if (!lending_hooks_) return;
    lending_hooks_ = false;
    ctx_.template_hooks.page_template_switched_off = nullptr;
}

void FtpDialog::centre_on_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area(QPoint(0, 0), size());
    area.moveCenter(screen->geometry().center());
    move(area.topLeft());
}
