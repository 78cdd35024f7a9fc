#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "ui/modeless_dialog.h"

struct AppContext;
class DdnsUpdater;
class ExtendedPage;
class Platform;
class QPushButton;
class QTabWidget;
class WritableSecretStore;

// 拡張設定: the settings beyond the classic dialogs, one page per feature. OK saves adrio.conf
// (merged into the file as it is on disk) and the secrets the pages edit; キャンセル drops
// everything. A feature adds its page with one line in the constructor.
class ExtendedSettingsWindow final : public ModelessDialog {
    Q_OBJECT
public:
    struct Links {
        WritableSecretStore* secrets = nullptr;  // none: the secret fields stay disabled
        std::function<void(const QString& message)> log;  // a line for the communication log
        std::function<void()> saved;  // after OK has saved
        // After a secret has been kept; kept: it holds a value now, otherwise it was forgotten.
        std::function<void(const QString& key, bool kept)> secret_stored;
        // The running dynamic DNS updater; none, or null: the program has none yet.
        std::function<DdnsUpdater*()> ddns_updater;
    };

    ExtendedSettingsWindow(AppContext& ctx, Platform& platform, Links links, QWidget* parent = nullptr);

    // The page of that object name ("mail_page", "upload_page") comes to the front.
    void show_page(const QString& name);
    QTabWidget* tabs() const { return tabs_; }

private:
    void add_page(ExtendedPage* page);
    void ask_secret_store();
    void save_and_close();

    AppContext& ctx_;
    Platform& platform_;
    Links links_;
    QTabWidget* tabs_;
    QList<ExtendedPage*> pages_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
