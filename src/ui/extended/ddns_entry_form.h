#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "core/extended_settings.h"
#include "ddns/ddns_updater.h"

class DdnsProvider;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
namespace page_parts {
class SecretField;
}

// The fields of one dynamic DNS entry on the DDNS page. It starts from the keys adrio.conf
// holds and gives them back with only what the user changed: a key the user did not touch
// stays as it was written, and so does an entry of a provider the program does not know,
// whose fields stay disabled.
class DdnsEntryForm final : public QWidget {
    Q_OBJECT
public:
    DdnsEntryForm(DdnsSection loaded, bool added, QWidget* parent = nullptr);

    const QString& section() const { return loaded_.name; }
    bool added() const { return added_; }
    // False for an unknown provider: the entry is kept as written.
    bool editable() const { return editable_; }
    bool enabled_at_load() const { return enabled_at_load_; }

    // The entry's keys, with `enabled` switched as the list shows it.
    DdnsSection stored(bool enabled) const;
    // Whether the entry differs from what was loaded, its secret aside.
    bool changed(bool enabled) const { return added_ || stored(enabled).keys != loaded_.keys; }
    // Why the entry as it stands cannot be used; empty when it can.
    QString problem(bool enabled) const;
    // The entry's name as the log shows it.
    QString shown_name() const;
    // "name — host, host" for the list.
    QString list_text() const;

    page_parts::SecretField* password() const { return password_; }
    // The families the entry keeps as the form shows them; none while the loaded value is not one.
    std::optional<DdnsFamilies> families() const;

    // The last update of each family as the updater keeps it; none: the entry has not run in
    // this program.
    void set_summary(const std::optional<DdnsSummary>& summary, const std::optional<DdnsSummary>& ipv6 = std::nullopt);
    // One line of plain text: what the server answered last, and when, for each family the
    // entry keeps; empty when it never ran.
    QString result_text() const;

Q_SIGNALS:
    void edited();

private:
    struct Field {
        QLineEdit* edit;
        const char* key;
        QString loaded;
    };

    // The provider chosen in the box; none for a provider the program does not know.
    const DdnsProvider* provider() const;
    QString provider_id() const;
    void show_provider_rows();
    void show_url_example();
    QLineEdit* add_field(const char* key, const QString& label, const QString& placeholder);

    DdnsSection loaded_;
    bool added_;
    bool editable_ = true;
    bool enabled_at_load_ = true;
    bool create_at_load_ = false;
    QFormLayout* form_;
    QComboBox* provider_;
    QComboBox* family_;
    int family_at_load_ = 0;
    QList<Field> fields_;
    QCheckBox* create_;
    page_parts::SecretField* password_;
    std::optional<DdnsSummary> summary_;
    std::optional<DdnsSummary> summary6_;
};
