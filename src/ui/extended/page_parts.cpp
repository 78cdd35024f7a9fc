/*
 * Implements the widgets and row groups from which settings pages are assembled: a path field with
 * a file dialog, a secret field, the connection rows and the explaining labels. The row groups are
 * plain structs whose widgets are children of the page passed in, so destroying a struct does not
 * delete them. For a secret, show_kept() records whether the store holds one, forget() marks it
 * for removal, and change() turns those flags and the typed text into the value to store.
 */
#include "ui/extended/page_parts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QIntValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "secrets/secrets_file.h"

namespace page_parts {

FileField::FileField(const QString& name, const QString& dialog_title, QWidget* parent)
    : QWidget(parent), dialog_title_(dialog_title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(name);
    browse_ = new QPushButton(QStringLiteral("参照..."), this);
    browse_->setObjectName(name + QStringLiteral("_browse"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter in a text
    // field could then press it.
    browse_->setAutoDefault(false);
    row->addWidget(field_, 1);
    row->addWidget(browse_);
    connect(browse_, &QPushButton::clicked, this, &FileField::browse);
    connect(field_, &QLineEdit::textChanged, this, &FileField::path_changed);
}

QString FileField::path() const { return field_->text().trimmed(); }

void FileField::set_path(const QString& path) { field_->setText(path); }

void FileField::browse() {
    // The dialog starts in the folder of the current path: "/etc/ssl/ca.pem" opens /etc/ssl.
    // open() returns at once, so the choice arrives later through fileSelected; cancelling emits
    // nothing and leaves the path as it was. The dialog deletes itself on closing.
    auto* dialog = new QFileDialog(window(), dialog_title_, QFileInfo(path()).absolutePath());
    dialog->setObjectName(field_->objectName() + QStringLiteral("_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Key files live in hidden folders such as ~/.ssh.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { set_path(file); });
    dialog->open();
}

SecretField::SecretField(const QString& name, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(name);
    field_->setEchoMode(QLineEdit::Password);
    clear_ = new QPushButton(QStringLiteral("消去"), this);
    clear_->setObjectName(name + QStringLiteral("_clear"));
    clear_->setAutoDefault(false);
    clear_->setEnabled(false);
    row->addWidget(field_, 1);
    row->addWidget(clear_);
    connect(clear_, &QPushButton::clicked, this, &SecretField::forget);
    // Typing takes back a pending removal. textEdited reports only the user's edits, so the
    // clear() inside forget() does not reset the flag that forget() has just set.
    connect(field_, &QLineEdit::textEdited, this, [this] { forget_ = false; });
}

void SecretField::show_kept(bool kept) {
    kept_ = kept;
    forget_ = false;
    clear_->setEnabled(kept);
    field_->setPlaceholderText(kept ? QStringLiteral("（保存済み。変えるときだけ入力）") : QString());
}

void SecretField::forget() {
    forget_ = true;
    field_->clear();
    field_->setPlaceholderText(QStringLiteral("（OK で消去します）"));
    clear_->setEnabled(false);
}

std::optional<QString> SecretField::change() const {
    // Typed text wins over everything else. With an empty field, an empty string means "remove the
    // kept secret" and nullopt means "leave the store alone"; callers must keep the two apart. A
    // removal is reported only if a secret was kept.
    if (!field_->text().isEmpty()) return field_->text();
    if (forget_ && kept_) return QString();
    return std::nullopt;
}

ConnectionWidgets::ConnectionWidgets(QWidget* page, QFormLayout* form, const char* choice_name,
                                     const QString& choice_label, const QStringList& choices)
    : choice(new QComboBox(page)), requirement(note(page, "requirement")), port(new QLineEdit(page)) {
    choice->setObjectName(QString::fromLatin1(choice_name));
    choice->addItems(choices);
    form->addRow(choice_label, choice);
    form->addRow(requirement);
    port->setObjectName(QStringLiteral("port"));
    port->setValidator(new QIntValidator(0, 65535, port));
    form->addRow(QStringLiteral("ポート(&P)"), port);
}

// A combo box without a selection reports -1, which becomes 0 here; with four choices the result
// lies in 0 to 3. The list needs at least one entry, because callers index their choices with the
// result.
int ConnectionWidgets::chosen_index() const { return qBound(0, choice->currentIndex(), choice->count() - 1); }

void ConnectionWidgets::set_chosen_index(int index) { choice->setCurrentIndex(index); }

void ConnectionWidgets::set_port(int value) { port->setText(value == 0 ? QString() : QString::number(value)); }

int ConnectionWidgets::port_value() const { return port->text().toInt(); }

// Only the placeholder follows the choice. A port typed by the user, say 2525, stays in the field
// when another choice is made.
void ConnectionWidgets::show_usual(int usual_port, const QString& requirement_line) {
    port->setPlaceholderText(QString::number(usual_port));
    requirement->setText(requirement_line);
}

FileField* add_ca_file_row(QWidget* page, QFormLayout* form) {
    auto* field = new FileField(QStringLiteral("ca_file"), QStringLiteral("信頼する証明書 (PEM)"), page);
    form->addRow(QStringLiteral("証明書ファイル(&A)"), field);
    return field;
}

SecretRows::SecretRows(QWidget* page, QFormLayout* form, const char* name, const QString& label, QString what_text,
                       QString key_name)
    : field(new SecretField(QString::fromLatin1(name), page)),
      place(note(page, "secret_place")),
      what(std::move(what_text)),
      key(std::move(key_name)) {
    form->addRow(label, field);
    form->addRow(place);
    // No place is known yet, so the line says it is being checked until show_place() is called.
    place->setText(secret_place_text(what, std::nullopt));
}

void SecretRows::show_kept(const QString& shown_key, bool kept) {
    // Keys of other secrets are ignored, so a caller may pass any key.
    if (shown_key == key) field->show_kept(kept);
}

void SecretRows::show_place(SecretPlace where) { place->setText(secret_place_text(what, where)); }

QList<ExtendedPage::SecretChange> SecretRows::changes() const {
    if (const std::optional<QString> value = field->change()) return {{key, *value}};
    return {};
}

QString requirement_text(TlsRequirement requirement) {
    switch (requirement) {
        case TlsRequirement::Required:
            return QStringLiteral("暗号化: 必須 — 暗号化できない、または証明書を確かめられないサーバーには、何も送らずに終わります。");
        case TlsRequirement::WhenOffered:
            return QStringLiteral("暗号化: 可能なら — サーバーが対応していれば暗号化し、対応していなければ暗号化せずに送ります。");
        case TlsRequirement::Never: break;
    }
    // Never leaves the switch by its break and ends here, which gives the function a return value
    // on every path.
    return QStringLiteral("暗号化: 使わない — すべてを暗号化せずに送ります。");
}

QString secret_place_text(const QString& what, std::optional<SecretPlace> place) {
    if (!place) return QStringLiteral("%1の保存先: 確認しています...").arg(what);
    if (*place == SecretPlace::Keyring)
        return QStringLiteral("%1の保存先: デスクトップのキーリング (Secret Service)").arg(what);
    // Any place other than the keyring is described as the file in the data folder.
    return QStringLiteral("%1の保存先: データフォルダーの %2（本人のみ読み書きできるファイル。キーリングが応答しないため）")
        .arg(what, secrets_file::kFileName);
}

QLabel* note(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace page_parts
