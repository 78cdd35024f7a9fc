/*
 * Builds the form for the mail server's connection, login and certificate, and moves its values
 * between the widgets and `settings.mail`. load() fills the widgets, refusal() judges the
 * combination they show, and store() writes them back; the password travels through the base
 * class's secret methods instead. A change of the connection choice or of the user name runs
 * update_lines(), since the two together decide the encryption line.
 */
#include "ui/extended/mail_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "ui/extended/page_parts.h"

MailPage::MailPage(QWidget* parent) : SingleSecretPage(parent) {
    setObjectName(QStringLiteral("mail_page"));
    auto* form = new QFormLayout(this);

    // The box index picks the entry of this list, so its order is the order shown: index 1 is
    // StartTls with usual port 587.
    connection_ = std::make_unique<page_parts::ConnectionRows<MailSecurity>>(
        this, form, "security", QStringLiteral("接続の保護(&S)"),
        QList<page_parts::ConnectionChoice<MailSecurity>>{{MailSecurity::Auto, QStringLiteral("自動"), 25},
                                                          {MailSecurity::StartTls, QStringLiteral("STARTTLS (587)"), 587},
                                                          {MailSecurity::Tls, QStringLiteral("SSL/TLS (465)"), 465},
                                                          {MailSecurity::None, QStringLiteral("なし (25)"), 25}});

    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    user_->setPlaceholderText(QStringLiteral("空欄: 認証しない"));
    form->addRow(QStringLiteral("ユーザー名(&U)"), user_);
    add_secret_rows(form, "password", QStringLiteral("パスワード(&W)"), QStringLiteral("パスワード"), kPasswordKey);

    ca_file_ = page_parts::add_ca_file_row(this, form);
    QLabel* ca_note = page_parts::note(this, "ca_note");
    ca_note->setText(QStringLiteral("自己署名や独自の認証局の証明書をこのサーバーにだけ信頼します（空欄: システムの認証局のみ）。"));
    form->addRow(ca_note);

    connect(connection_->choice, &QComboBox::currentIndexChanged, this, &MailPage::update_lines);
    connect(user_, &QLineEdit::textChanged, this, &MailPage::update_lines);
    update_lines();
}

MailPage::~MailPage() = default;

void MailPage::update_lines() {
    const MailSecurity chosen = connection_->chosen();
    // With a user name the automatic choice insists on STARTTLS: a password never goes out plainly.
    const bool authenticated = !user_->text().trimmed().isEmpty();
    // The user name matters only for Auto: with "user1" typed the requirement is Required, while
    // with a blank field tls_requirement() decides, as it does for the other choices.
    const TlsRequirement requirement = chosen == MailSecurity::Auto && authenticated ? TlsRequirement::Required
                                                                                     : tls_requirement(chosen);
    QString text = page_parts::requirement_text(requirement);
    if (chosen == MailSecurity::Auto && authenticated)
        text += QStringLiteral("（ユーザー名があるため、自動は STARTTLS として動作します）");
    connection_->show_requirement(text);
}

void MailPage::load(const ExtendedSettings& settings) {
    const MailExtras& mail = settings.mail;
    connection_->load(mail.security, mail.port);
    user_->setText(mail.user);
    ca_file_->set_path(mail.ca_file);
    update_lines();
}

std::optional<QString> MailPage::refusal() const {
    // Trimmed as in store(), so a user name of spaces alone counts as none and does not block
    // saving.
    if (connection_->chosen() == MailSecurity::None && !user_->text().trimmed().isEmpty())
        return QStringLiteral("ユーザー名を使うときは「なし (25)」を選べません。\rパスワードが暗号化されずに送られてしまいます。");
    return std::nullopt;
}

void MailPage::store(ExtendedSettings& settings) const {
    MailExtras& mail = settings.mail;
    mail.security = connection_->chosen();
    // An empty port field is stored as 0, not as the number in its placeholder, so load() shows it
    // empty again.
    mail.port = connection_->port_value();
    mail.user = user_->text().trimmed();
    mail.ca_file = ca_file_->path();
}
