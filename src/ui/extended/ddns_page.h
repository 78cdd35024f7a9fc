#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "ui/extended/extended_page.h"

struct AppContext;
struct DdnsReport;
class DdnsEntryForm;
class DdnsUpdater;
class Platform;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

// DDNS: the dynamic DNS entries (DdnsExtras) with their passwords or tokens, the last update of
// each, 今すぐ更新 for the chosen one, and the command run on every change.
class DdnsPage final : public ExtendedPage {
    Q_OBJECT
public:
    // `updater` gives the program's updater, or null while it has none.
    DdnsPage(AppContext& ctx, Platform& platform, std::function<DdnsUpdater*()> updater, QWidget* parent = nullptr);

    QString title() const override { return QStringLiteral("DDNS"); }
    void load(const ExtendedSettings& settings) override;
    std::optional<QString> refusal() const override;
    void store(ExtendedSettings& settings) const override;
    QList<QString> secret_keys() const override;
    void show_secret_kept(const QString& key, bool kept) override;
    void show_secret_place(SecretPlace place) override;
    QList<SecretChange> secret_changes() const override;

    // The form of the chosen entry; null when the list is empty.
    DdnsEntryForm* current_form() const;

private:
    DdnsEntryForm* add_form(const DdnsSection& section, bool added);
    DdnsEntryForm* form_of(const QListWidgetItem* item) const;
    QListWidgetItem* item_of(const QString& section) const;
    bool enabled(const DdnsEntryForm* form) const;
    void add_entry();
    void remove_entry();
    void refresh(DdnsEntryForm* form);
    void update_buttons();
    void update_now();
    void show_report(const DdnsReport& report);
    DdnsUpdater* updater() const { return updater_ ? updater_() : nullptr; }
    QString present_ipv6() const;
    static void show_summary(DdnsEntryForm* form, const DdnsUpdater* updater);

    AppContext& ctx_;
    Platform& platform_;
    std::function<DdnsUpdater*()> updater_;
    DdnsExtras loaded_;
    QStringList removed_;  // entries of the file taken out of the list
    int added_count_ = 0;
    QListWidget* list_;
    QStackedWidget* forms_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* update_now_;
    QLabel* result_;  // the chosen entry's problem or last result
    QLabel* secret_place_;
    QLineEdit* command_;
    QPointer<QObject> watching_;  // the updater whose reports the page shows
};
