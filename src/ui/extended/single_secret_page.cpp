/*
 * Passes the window's questions and news about a secret on to one SecretRows object. A derived
 * page must call add_secret_rows() in its constructor, because the other methods dereference
 * `secret_`, which is null until then.
 */
#include "ui/extended/single_secret_page.h"

#include "ui/extended/page_parts.h"

SingleSecretPage::~SingleSecretPage() = default;

QList<QString> SingleSecretPage::secret_keys() const { return {secret_->key}; }

void SingleSecretPage::show_secret_kept(const QString& key, bool kept) { secret_->show_kept(key, kept); }

void SingleSecretPage::show_secret_place(SecretPlace place) { secret_->show_place(place); }

QList<ExtendedPage::SecretChange> SingleSecretPage::secret_changes() const { return secret_->changes(); }

void SingleSecretPage::add_secret_rows(QFormLayout* form, const char* name, const QString& label, const QString& what,
                                       const QString& key) {
    secret_ = std::make_unique<page_parts::SecretRows>(this, form, name, label, what, key);
}
