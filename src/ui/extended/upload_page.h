#pragma once

#include <memory>

#include "ui/extended/single_secret_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
namespace page_parts {
template <typename Value>
class ConnectionRows;
class FileField;
}

// アップロード: how the page reaches the web host (UploadExtras) and the passphrase of the SSH
// key. The FTP password stays in the FTP dialog.
class UploadPage final : public SingleSecretPage {
    Q_OBJECT
public:
    // The same key is announced by secret_keys(), recognised by show_secret_kept() and returned by
    // secret_changes(), so the three stay in step.
    static inline const QString kPassphraseKey = QStringLiteral("upload/key_passphrase");

    explicit UploadPage(QWidget* parent = nullptr);
    ~UploadPage() override;

    QString title() const override { return QStringLiteral("アップロード"); }
    void load(const ExtendedSettings& settings) override;
    void store(ExtendedSettings& settings) const override;

private:
    void update_lines();
    void check_key_kind();

    std::unique_ptr<page_parts::ConnectionRows<UploadProtocol>> connection_;
    page_parts::FileField* key_file_;
    page_parts::FileField* ca_file_;
    QComboBox* page_encoding_;
    QLabel* rsa_note_;
};
