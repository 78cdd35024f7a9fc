/*
 * Declares a settings page with two separate routes for its data: plain values pass through load()
 * and store(), and the secret passes through calls identified by a key.
 */
#pragma once

#include "ui/extended/extended_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
namespace page_parts {
class FileField;
class SecretField;
}

// アップロード: how the page reaches the web host (UploadExtras) and the passphrase of the SSH
// key. The FTP password stays in the FTP dialog.
class UploadPage final : public ExtendedPage {
    Q_OBJECT
public:
    // The same key is announced by secret_keys(), recognised by show_secret_kept() and returned by
    // secret_changes(), so the three stay in step.
    static inline const QString kPassphraseKey = QStringLiteral("upload/key_passphrase");

    explicit UploadPage(QWidget* parent = nullptr);

    QString title() const override { return QStringLiteral("アップロード"); }
    void load(const ExtendedSettings& settings) override;
    void store(ExtendedSettings& settings) const override;
    QList<QString> secret_keys() const override { return {kPassphraseKey}; }
    void show_secret_kept(const QString& key, bool kept) override;
    void show_secret_place(SecretPlace place) override;
    QList<SecretChange> secret_changes() const override;

    static int usual_port(UploadProtocol protocol);

private:
    UploadProtocol protocol() const;
    // Both refresh what depends on another control, and read the control itself rather than the
    // settings, so they also follow edits not yet stored.
    void update_lines();
    void check_key_kind();

    QComboBox* protocol_;
    QLineEdit* port_;
    page_parts::FileField* key_file_;
    page_parts::SecretField* passphrase_;
    page_parts::FileField* ca_file_;
    QComboBox* page_encoding_;
    QLabel* requirement_;
    QLabel* rsa_note_;
    QLabel* secret_place_;
};
