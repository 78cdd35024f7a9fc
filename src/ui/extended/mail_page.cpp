#include "ui/extended/mail_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "ui/extended/page_parts.h"

namespace {

// In the order of the combo box.
constexpr MailSecurity kSecurities[] = {MailSecurity::Auto, MailSecurity::StartTls, MailSecurity::Tls,
                                        MailSecurity::None};

}  // namespace

MailPage::MailPage(QWidget* parent) : ExtendedPage(parent) {
    setObjectName(QStringLiteral("mail_page"));
    auto* form = new QFormLayout(this);

    security_ = new QComboBox(this);
    security_->setObjectName(QStringLiteral("security"));
    security_->addItems({QStringLiteral("自動"), QStringLiteral("STARTTLS (587)"), QStringLiteral("SSL/TLS (465)"),
                         QStringLiteral("なし (25)")});
    form->addRow(QStringLiteral("接続の保護(&S)"), security_);
    requirement_ = page_parts::note(this, "requirement");
    form->addRow(requirement_);

    port_ = new QLineEdit(this);
    port_->setObjectName(QStringLiteral("port"));
    port_->setValidator(new QIntValidator(0, 65535, port_));
    form->addRow(QStringLiteral("ポート(&P)"), port_);

    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    user_->setPlaceholderText(QStringLiteral("空欄: 認証しない"));
    form->addRow(QStringLiteral("ユーザー名(&U)"), user_);
    password_ = new page_parts::SecretField(QStringLiteral("password"), this);
    form->addRow(QStringLiteral("パスワード(&W)"), password_);
    secret_place_ = page_parts::note(this, "secret_place");
    form->addRow(secret_place_);

    ca_file_ = new page_parts::FileField(QStringLiteral("ca_file"), QStringLiteral("信頼する証明書 (PEM)"), this);
    form->addRow(QStringLiteral("証明書ファイル(&A)"), ca_file_);
    QLabel* ca_note = page_parts::note(this, "ca_note");
    ca_note->setText(QStringLiteral("自己署名や独自の認証局の証明書をこのサーバーにだけ信頼します（空欄: システムの認証局のみ）。"));
    form->addRow(ca_note);

    secret_place_->setText(page_parts::secret_place_text(QStringLiteral("パスワード"), std::nullopt));
    connect(security_, &QComboBox::currentIndexChanged, this, &MailPage::update_lines);
    connect(user_, &QLineEdit::textChanged, this, &MailPage::update_lines);
    update_lines();
}

int MailPage::usual_port(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls: return 587;
        case MailSecurity::Tls: return 465;
        default: return 25;
    }
}

MailSecurity MailPage::security() const { return kSecurities[qBound(0, security_->currentIndex(), 3)]; }

void MailPage::update_lines() {
    const MailSecurity chosen = security();
    port_->setPlaceholderText(QString::number(usual_port(chosen)));
    // With a user name the automatic choice insists on STARTTLS: a password never goes out plainly.
    const bool authenticated = !user_->text().trimmed().isEmpty();
    const TlsRequirement requirement = chosen == MailSecurity::Auto && authenticated ? TlsRequirement::Required
                                                                                     : tls_requirement(chosen);
    QString text = page_parts::requirement_text(requirement);
    if (chosen == MailSecurity::Auto && authenticated)
        text += QStringLiteral("（ユーザー名があるため、自動は STARTTLS として動作します）");
    requirement_->setText(text);
}

void MailPage::load(const ExtendedSettings& settings) {
    const MailExtras& mail = settings.mail;
    for (int i = 0; i < 4; ++i)
        if (kSecurities[i] == mail.security) security_->setCurrentIndex(i);
    port_->setText(mail.port == 0 ? QString() : QString::number(mail.port));
    user_->setText(mail.user);
    ca_file_->set_path(mail.ca_file);
    update_lines();
}

std::optional<QString> MailPage::refusal() const {
    if (security() == MailSecurity::None && !user_->text().trimmed().isEmpty())
        return QStringLiteral("ユーザー名を使うときは「なし (25)」を選べません。\rパスワードが暗号化されずに送られてしまいます。");
    return std::nullopt;
}

void MailPage::store(ExtendedSettings& settings) const {
    MailExtras& mail = settings.mail;
    mail.security = security();
    mail.port = port_->text().toInt();
    mail.user = user_->text().trimmed();
    mail.ca_file = ca_file_->path();
}

void MailPage::show_secret_kept(const QString& key, bool kept) {
    if (key == kPasswordKey) password_->show_kept(kept);
}

void MailPage::show_secret_place(SecretPlace place) {
    secret_place_->setText(page_parts::secret_place_text(QStringLiteral("パスワード"), place));
}

QList<ExtendedPage::SecretChange> MailPage::secret_changes() const {
    if (const std::optional<QString> value = password_->change()) return {{kPasswordKey, *value}};
    return {};
}
