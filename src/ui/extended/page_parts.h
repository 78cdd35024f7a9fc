#pragma once

#include <QString>
#include <QWidget>

#include "core/extended_settings.h"
#include "secrets/secret_store.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Controls that several pages of the extended settings window share.
namespace page_parts {

// A path field with a 参照... button that picks a file in a non-modal file dialog.
class FileField : public QWidget {
    Q_OBJECT
public:
    FileField(const QString& name, const QString& dialog_title, QWidget* parent);
    QLineEdit* field() const { return field_; }
    QPushButton* browse_button() const { return browse_; }
    QString path() const;
    void set_path(const QString& path);

Q_SIGNALS:
    void path_changed(const QString& path);

private:
    void browse();

    QLineEdit* field_;
    QPushButton* browse_;
    QString dialog_title_;
};

// A secret: typed with its characters hidden and never shown back. A kept secret shows as a
// placeholder; leaving the field empty keeps it, 消去 forgets it.
class SecretField : public QWidget {
    Q_OBJECT
public:
    SecretField(const QString& name, QWidget* parent);
    QLineEdit* field() const { return field_; }
    QPushButton* clear_button() const { return clear_; }
    void show_kept(bool kept);
    // The value to store, or nothing when the secret stays as it is.
    std::optional<QString> change() const;

private:
    void forget();

    QLineEdit* field_;
    QPushButton* clear_;
    bool kept_ = false;
    bool forget_ = false;
};

// "暗号化: 必須 — ..." and its kin.
QString requirement_text(TlsRequirement requirement);
// "パスワードの保存先: ..."
QString secret_place_text(const QString& what, std::optional<SecretPlace> place);
// A label that wraps, for the explaining lines of a page.
QLabel* note(QWidget* parent, const char* name);

}  // namespace page_parts
