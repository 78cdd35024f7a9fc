#pragma once

#include <memory>

#include "ui/extended/extended_page.h"

class QFormLayout;
namespace page_parts {
struct SecretRows;
}

// A page that edits one secret in rows of its own: what the window tells of the secret (kept,
// where) goes to those rows, and what the user typed comes from them.
class SingleSecretPage : public ExtendedPage {
public:
    using ExtendedPage::ExtendedPage;
    ~SingleSecretPage() override;

    QList<QString> secret_keys() const override;
    void show_secret_kept(const QString& key, bool kept) override;
    void show_secret_place(SecretPlace place) override;
    QList<SecretChange> secret_changes() const override;

protected:
    // The secret's field and the line that says where it is kept, as the next two rows of the
    // form. `what` names the secret in that line ("パスワード"), `key` in the store.
    void add_secret_rows(QFormLayout* form, const char* name, const QString& label, const QString& what,
                         const QString& key);

private:
    std::unique_ptr<page_parts::SecretRows> secret_;
};
