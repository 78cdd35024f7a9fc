#pragma once

#include <QString>
#include <QWidget>

#include "core/extended_settings.h"
#include "secrets/secret_store.h"
#include "ui/extended/extended_page.h"

class QComboBox;
class QFormLayout;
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

// The first rows of a page that reaches a server: the choice of how the connection is made, the
// line that says what that choice asks of the server, and the port, whose placeholder is the
// choice's usual port (an empty field takes it). The widgets; ConnectionRows below knows the
// values behind the choices.
struct ConnectionWidgets {
    ConnectionWidgets(QWidget* page, QFormLayout* form, const char* choice_name, const QString& choice_label,
                      const QStringList& choices);
    // The chosen entry, within the list.
    int chosen_index() const;
    void set_chosen_index(int index);
    // 0 shows as an empty field, and an empty field reads as 0.
    void set_port(int port);
    int port_value() const;
    void show_usual(int usual_port, const QString& requirement);

    QComboBox* choice;
    QLabel* requirement;
    QLineEdit* port;
};

// One entry of the choice: the value the settings keep, its text in the box, and the port it
// uses when the port field is empty.
template <typename Value>
struct ConnectionChoice {
    Value value;
    QString text;
    int usual_port;
};

template <typename Value>
class ConnectionRows : public ConnectionWidgets {
public:
    using Choice = ConnectionChoice<Value>;

    ConnectionRows(QWidget* page, QFormLayout* form, const char* choice_name, const QString& choice_label,
                   QList<Choice> choices)
        : ConnectionWidgets(page, form, choice_name, choice_label, texts(choices)), choices_(std::move(choices)) {}

    Value chosen() const { return choices_[chosen_index()].value; }
    int usual_port() const { return choices_[chosen_index()].usual_port; }
    // Shows the entry of `value` and the port of the settings.
    void load(Value value, int port) {
        for (qsizetype i = 0; i < choices_.size(); ++i)
            if (choices_[i].value == value) set_chosen_index(int(i));
        set_port(port);
    }
    // The chosen entry's usual port in the port field, and `requirement_line` under the choice.
    void show_requirement(const QString& requirement_line) { show_usual(usual_port(), requirement_line); }

private:
    static QStringList texts(const QList<Choice>& choices) {
        QStringList list;
        for (const Choice& choice : choices) list.append(choice.text);
        return list;
    }

    QList<Choice> choices_;
};

// The trusted certificate's row: its file field, for the server of this page alone.
FileField* add_ca_file_row(QWidget* page, QFormLayout* form);

// A secret's two rows: its field, then the line that says where it is kept.
struct SecretRows {
    // `what` names the secret in the line ("パスワード"); `key` is its name in the store.
    SecretRows(QWidget* page, QFormLayout* form, const char* name, const QString& label, QString what, QString key);
    void show_kept(const QString& key, bool kept);
    void show_place(SecretPlace place);
    QList<ExtendedPage::SecretChange> changes() const;

    SecretField* field;
    QLabel* place;
    QString what;
    QString key;
};

// "暗号化: 必須 — ..." and its kin.
QString requirement_text(TlsRequirement requirement);
// "パスワードの保存先: ..."
QString secret_place_text(const QString& what, std::optional<SecretPlace> place);
// A label that wraps, for the explaining lines of a page.
QLabel* note(QWidget* parent, const char* name);

}  // namespace page_parts
