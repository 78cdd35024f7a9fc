/*
 * Declares the mail settings page, which adds the connection rows, the user name and the
 * certificate file to the secret handling of SingleSecretPage.
 */
#pragma once

#include <memory>

#include "ui/extended/single_secret_page.h"

class QLineEdit;
namespace page_parts {
template <typename Value>
class ConnectionRows;
class FileField;
}

// メール送信: how the mail reaches its server (MailExtras) and the password of its login.
class MailPage final : public SingleSecretPage {
    Q_OBJECT
public:
    static inline const QString kPasswordKey = QStringLiteral("mail/password");

    explicit MailPage(QWidget* parent = nullptr);
    // Defined in the source file, where ConnectionRows is complete: deleting it through the
    // unique_ptr needs the full type.
    ~MailPage() override;

    QString title() const override { return QStringLiteral("メール送信"); }
    void load(const ExtendedSettings& settings) override;
    std::optional<QString> refusal() const override;
    void store(ExtendedSettings& settings) const override;

private:
    void update_lines();

    std::unique_ptr<page_parts::ConnectionRows<MailSecurity>> connection_;
    QLineEdit* user_;
    page_parts::FileField* ca_file_;
};
