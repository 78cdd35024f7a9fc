#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/extended_settings.h"
#include "secrets/secret_store.h"

// One page of the extended settings window: the settings of one feature. It shows the record
// it is given and writes the user's choices back into one; it holds no file or protocol logic.
class ExtendedPage : public QWidget {
    Q_OBJECT
public:
    // A secret the page edits, named as in the secret store ("mail/password").
    struct SecretChange {
        QString key;
        QString value;  // empty: forget the secret
    };

    using QWidget::QWidget;

    virtual QString title() const = 0;
    virtual void load(const ExtendedSettings& settings) = 0;
    // Why the page's choices cannot be saved, in a sentence for a message box; nothing when
    // they can.
    virtual std::optional<QString> refusal() const { return std::nullopt; }
    virtual void store(ExtendedSettings& settings) const = 0;

    // The secrets the page edits; the window tells which are kept already and where.
    virtual QList<QString> secret_keys() const { return {}; }
    virtual void show_secret_kept(const QString& /*key*/, bool /*kept*/) {}
    virtual void show_secret_place(SecretPlace /*place*/) {}
    // The secrets the user typed or cleared.
    virtual QList<SecretChange> secret_changes() const { return {}; }
};
