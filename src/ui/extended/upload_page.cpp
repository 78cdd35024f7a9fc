/*
 * Builds the upload page of the extended settings and carries its values between the widgets and
 * settings.upload. load() fills the widgets, store() reads them back, and nothing is written in
 * between. Two lines follow the input: the requirement text follows the chosen protocol, and the
 * red RSA note follows the key file. The passphrase row is added through the base class under
 * kPassphraseKey; load() and store() here do not touch it.
 */
#include "ui/extended/upload_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/private_key_kind.h"
#include "ui/extended/page_parts.h"

namespace {

// Same order as the items of the page_encoding box, since store() uses the box's index here.
// load() has index 1 for UTF-8 written out, so all three places change together.
constexpr PageEncoding kEncodings[] = {PageEncoding::Cp932, PageEncoding::Utf8};

}  // namespace

UploadPage::UploadPage(QWidget* parent) : SingleSecretPage(parent) {
    setObjectName(QStringLiteral("upload_page"));
    auto* form = new QFormLayout(this);

    connection_ = std::make_unique<page_parts::ConnectionRows<UploadProtocol>>(
        this, form, "protocol", QStringLiteral("方式(&M)"),
        QList<page_parts::ConnectionChoice<UploadProtocol>>{
            {UploadProtocol::Ftp, QStringLiteral("FTP"), 21},
            {UploadProtocol::FtpPlain, QStringLiteral("FTP (暗号化なし)"), 21},
            {UploadProtocol::Ftps, QStringLiteral("FTP over TLS (explicit)"), 21},
            {UploadProtocol::FtpsImplicit, QStringLiteral("FTP over TLS (implicit, 990)"), 990},
            {UploadProtocol::Sftp, QStringLiteral("SFTP (SSH)"), 22}});

    key_file_ = new page_parts::FileField(QStringLiteral("key_file"), QStringLiteral("SSH の秘密鍵"), this);
    key_file_->field()->setPlaceholderText(QStringLiteral("空欄: FTP設定のログインパスワードで認証"));
    form->addRow(QStringLiteral("秘密鍵ファイル(&K)"), key_file_);
    rsa_note_ = page_parts::note(this, "rsa_note");
    rsa_note_->setText(QStringLiteral(
        "この鍵は RSA 鍵です。このシステムの SFTP ライブラリは RSA 鍵で古い署名 (ssh-rsa) しか作れず、現在の OpenSSH "
        "サーバーはそれを受け付けません。ed25519 か ECDSA の鍵を使ってください。"));
    rsa_note_->setStyleSheet(QStringLiteral("color: red;"));
    rsa_note_->setVisible(false);
    form->addRow(rsa_note_);
    add_secret_rows(form, "key_passphrase", QStringLiteral("パスフレーズ(&F)"), QStringLiteral("パスフレーズ"), kPassphraseKey);

    ca_file_ = page_parts::add_ca_file_row(this, form);

    page_encoding_ = new QComboBox(this);
    page_encoding_->setObjectName(QStringLiteral("page_encoding"));
    page_encoding_->addItems({QStringLiteral("Shift_JIS"), QStringLiteral("UTF-8")});
    form->addRow(QStringLiteral("ページの文字コード(&E)"), page_encoding_);
    QLabel* encoding_note = page_parts::note(this, "encoding_note");
    encoding_note->setText(QStringLiteral(
        "サーバーがすべての .html を charset=UTF-8 として送る場合は UTF-8 を選んでください。"));
    form->addRow(encoding_note);

    // Connected before the first update_lines(), which is called by hand because no index change
    // has reached the slot yet.
    connect(connection_->choice, &QComboBox::currentIndexChanged, this, &UploadPage::update_lines);
    connect(key_file_, &page_parts::FileField::path_changed, this, &UploadPage::check_key_kind);
    update_lines();
}

// Defined here, where page_parts.h makes ConnectionRows complete; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
UploadPage::~UploadPage() = default;

void UploadPage::update_lines() {
    connection_->show_requirement(page_parts::requirement_text(tls_requirement(connection_->chosen())));
}

void UploadPage::check_key_kind() {
    const QString path = key_file_->path();
    // The empty path is tested first, so no key kind is asked for when no file is named and the
    // note stays hidden.
    rsa_note_->setVisible(!path.isEmpty() && private_key_kind(path) == PrivateKeyKind::Rsa);
}

void UploadPage::load(const ExtendedSettings& settings) {
    const UploadExtras& upload = settings.upload;
    connection_->load(upload.protocol, upload.port);
    key_file_->set_path(upload.key_file);
    ca_file_->set_path(upload.ca_file);
    // Whatever is not Utf8 shows as Shift_JIS, the first item.
    page_encoding_->setCurrentIndex(upload.page_encoding == PageEncoding::Utf8 ? 1 : 0);
    // A combo box sends no signal when it is set to the index it already has, so both lines are
    // brought up to date by hand.
    update_lines();
    check_key_kind();
}

void UploadPage::store(ExtendedSettings& settings) const {
    UploadExtras& upload = settings.upload;
    upload.protocol = connection_->chosen();
    upload.port = connection_->port_value();
    upload.key_file = key_file_->path();
    upload.ca_file = ca_file_->path();
    // With no item selected the index is -1; the bound turns that into 0, which stores Cp932.
    upload.page_encoding = kEncodings[qBound(0, page_encoding_->currentIndex(), 1)];
}
