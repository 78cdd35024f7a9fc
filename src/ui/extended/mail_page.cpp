#include "ui/extended/mail_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "ui/extended/page_parts.h"

namespace {

// In the order of the combo box.
constexpr MailSecurity kSecurities[] = {MailSecurity::Auto, MailSecurity::StartTls, MailSecurity::Tls,
                                        MailSecurity::None};

}  // namespace

MailPage::MailPage(QWidget* parent) : SingleSecretPage(parent) {
    setObjectName(QStringLiteral("mail_page"));
    auto* form = new QFormLayout(this);

    connection_ = std::make_unique<page_parts::ConnectionRows>(
        this, form, "security", QStringLiteral("接続の保護(&S)"),
        QStringList{QStringLiteral("自動"), QStringLiteral("STARTTLS (587)"), QStringLiteral("SSL/TLS (465)"),
                    QStringLiteral("なし (25)")});

    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    user_->setPlaceholderText(QStringLiteral("空欄: 認証しない"));
    form->addRow(QStringLiteral("ユーザー名(&U)"), user_);
    add_secret_rows(form, "password", QStringLiteral("パスワード(&W)"), QStringLiteral("パスワード"), kPasswordKey);

    ca_file_ = new page_parts::FileField(QStringLiteral("ca_file"), QStringLiteral("信頼する証明書 (PEM)"), this);
    form->addRow(QStringLiteral("証明書ファイル(&A)"), ca_file_);
    QLabel* ca_note = page_parts::note(this, "ca_note");
    ca_note->setText(QStringLiteral("自己署名や独自の認証局の証明書をこのサーバーにだけ信頼します（空欄: システムの認証局のみ）。"));
    form->addRow(ca_note);

    connect(connection_->choice, &QComboBox::currentIndexChanged, this, &MailPage::update_lines);
    connect(user_, &QLineEdit::textChanged, this, &MailPage::update_lines);
    update_lines();
}

MailPage::~MailPage() = default;

int MailPage::usual_port(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls: return 587;
        case MailSecurity::Tls: return 465;
        default: return 25;
    }
}

MailSecurity MailPage::security() const { return kSecurities[connection_->chosen()]; }

void MailPage::update_lines() {
    const MailSecurity chosen = security();
    // With a user name the automatic choice insists on STARTTLS: a password never goes out plainly.
    const bool authenticated = !user_->text().trimmed().isEmpty();
    const TlsRequirement requirement = chosen == MailSecurity::Auto && authenticated ? TlsRequirement::Required
                                                                                     : tls_requirement(chosen);
    QString text = page_parts::requirement_text(requirement);
    if (chosen == MailSecurity::Auto && authenticated)
        text += QStringLiteral("（ユーザー名があるため、自動は STARTTLS として動作します）");
    connection_->show_usual(usual_port(chosen), text);
}

void MailPage::load(const ExtendedSettings& settings) {
    const MailExtras& mail = settings.mail;
    connection_->choose(kSecurities, mail.security);
    connection_->set_port(mail.port);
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
    mail.port = connection_->port_value();
    mail.user = user_->text().trimmed();
    mail.ca_file = ca_file_->path();
}
