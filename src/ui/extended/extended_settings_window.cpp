/*
 * Builds the tabbed settings dialog and carries one settings record through its pages. Each page
 * is loaded from ctx_.extended as it is added and then edits just its own widgets. On OK the pages
 * are first asked for a refusal, then write into a shared copy, and that copy replaces
 * ctx_.extended once the file has been saved. Secrets travel apart from the record, through
 * callbacks that may answer after the window is gone.
 */
#include "ui/extended/extended_settings_window.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/app_context.h"
#include "core/extended_settings_file.h"
#include "core/program_version.h"
#include "platform/platform.h"
#include "secrets/secret_store.h"
#include "ui/extended/ddns_page.h"
#include "ui/extended/ipv6_page.h"
#include "ui/extended/mail_page.h"
#include "ui/extended/notify_page.h"
#include "ui/extended/upload_page.h"

ExtendedSettingsWindow::ExtendedSettingsWindow(AppContext& ctx, Platform& platform, Links links, QWidget* parent)
    : ModelessDialog(parent), ctx_(ctx), platform_(platform), links_(std::move(links)) {
    setObjectName(QStringLiteral("extended_settings"));
    setWindowTitle(QStringLiteral("拡張設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pages"));
    layout->addWidget(tabs_);

    add_page(new MailPage);
    add_page(new UploadPage);
    // Taken from links_, since the links parameter was already moved from in the initializer list.
    add_page(new DdnsPage(ctx_, platform_, links_.ddns_updater));
    add_page(new NotifyPage);
    add_page(new Ipv6Page(ctx_.ipv6));

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK(&O)"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("ok"));
    cancel_ = buttons->addButton(QStringLiteral("キャンセル(&C)"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, &ExtendedSettingsWindow::save_and_close);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);

    setMinimumWidth(560);
    // Has to follow the add_page calls, because it walks pages_.
    ask_secret_store();
}

// The tab widget becomes the page's parent and owns it; pages_ holds plain pointers in tab order,
// which is also the order of refusals and of storing.
void ExtendedSettingsWindow::add_page(ExtendedPage* page) {
    page->load(ctx_.extended);
    tabs_->addTab(page, page->title());
    pages_.append(page);
}

void ExtendedSettingsWindow::show_page(const QString& name) {
    for (ExtendedPage* page : pages_)
        if (page->objectName() == name) tabs_->setCurrentWidget(page);
}

// The keyring is asked while the window is open; the window never waits for it.
void ExtendedSettingsWindow::ask_secret_store() {
    WritableSecretStore* secrets = links_.secrets;
    if (secrets == nullptr) {
        for (ExtendedPage* page : pages_) page->show_secret_place(SecretPlace::File);
        return;
    }
    // Becomes null when the window is destroyed, so a late answer is dropped instead of reaching
    // dead pages.
    QPointer<ExtendedSettingsWindow> self(this);
    secrets->find_place([self](SecretPlace place) {
        if (!self) return;
        for (ExtendedPage* page : self->pages_) page->show_secret_place(place);
    });
    for (ExtendedPage* page : pages_) {
        for (const QString& key : page->secret_keys()) {
            // Guards the page itself. The store is captured as a plain pointer, so it must live at
            // least as long as the pages.
            QPointer<ExtendedPage> shown(page);
            secrets->prefetch(key, [shown, secrets, key] {
                // The page learns whether a value exists, not the value.
                if (shown) shown->show_secret_kept(key, !secrets->value(key).isEmpty());
            });
        }
    }
}

void ExtendedSettingsWindow::save_and_close() {
    // All refusals come before anything is written, so a refused OK changes nothing; the first
    // refusing page comes to the front and the window stays open.
    for (ExtendedPage* page : pages_) {
        if (const std::optional<QString> refusal = page->refusal()) {
            tabs_->setCurrentWidget(page);
            platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName, *refusal,
                                  Platform::Buttons::Ok);
            return;
        }
    }
    // Starting from the current record keeps the fields that no page writes, and a failed save
    // leaves ctx_.extended as it was.
    ExtendedSettings chosen = ctx_.extended;
    for (const ExtendedPage* page : pages_) page->store(chosen);
    // An unchanged record skips the file, but the secrets and the saved callback below still get
    // their turn.
    if (chosen != ctx_.extended) {
        const QString error = extended_settings_file::save(ctx_.data_dir, ctx_.extended, chosen);
        if (!error.isEmpty()) {
            platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                                  QStringLiteral("拡張設定を保存出来ませんでした。\r") + error, Platform::Buttons::Ok);
            return;
        }
        ctx_.extended = chosen;
    }
    if (links_.secrets != nullptr) {
        // Kept once the window is gone; a failure reaches the log, never the secret itself.
        for (const ExtendedPage* page : pages_) {
            for (const ExtendedPage::SecretChange& change : page->secret_changes()) {
                // The callback captures copies of the two functions and the key, not this, because
                // close() follows without waiting for it. An empty value gives kept = false,
                // meaning the secret was forgotten.
                links_.secrets->store(change.key, change.value,
                                      [log = links_.log, stored = links_.secret_stored, key = change.key,
                                       kept = !change.value.isEmpty()](const QString& error, SecretPlace) {
                                          if (!error.isEmpty()) {
                                              if (log) log(QStringLiteral("%1 を保存出来ませんでした: %2").arg(key, error));
                                          } else if (stored) {
                                              stored(key, kept);
                                          }
                                      });
            }
        }
    }
    if (links_.saved) links_.saved();
    close();
}
