#pragma once

#include "ui/extended/extended_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
namespace page_parts {
class FileField;
class SecretField;
}

// メール送信: how the mail reaches its server (MailExtras) and the password of its login.
class MailPage final : public ExtendedPage {
    Q_OBJECT
public:
    static inline const QString kPasswordKey = QStringLiteral("mail/password");

    explicit MailPage(QWidget* parent = nullptr);

    QString title() const override { return QStringLiteral("メール送信"); }
    void load(const ExtendedSettings& settings) override;
    std::optional<QString> refusal() const override;
    void store(ExtendedSettings& settings) const override;
    QList<QString> secret_keys() const override { return {kPasswordKey}; }
    void show_secret_kept(const QString& key, bool kept) override;
    void show_secret_place(SecretPlace place) override;
    QList<SecretChange> secret_changes() const override;

    // The port each choice uses when the port field is empty.
    static int usual_port(MailSecurity security);

private:
    MailSecurity security() const;
    void update_lines();

    QComboBox* security_;
    QLineEdit* port_;
    QLineEdit* user_;
    page_parts::SecretField* password_;
    page_parts::FileField* ca_file_;
    QLabel* requirement_;
    QLabel* secret_place_;
};
