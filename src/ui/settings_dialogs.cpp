/*
 * Menu and tray actions lead to dialogs that are built on demand, each held in a QPointer slot
 * that open_once checks first. The dialogs don't know each other: they get callbacks that lead
 * back into this object, which must therefore outlive them. Stores, outbox and handlers set from
 * outside are taken up while a dialog is being built, so they have to be set before it opens.
 */
#include "ui/settings_dialogs.h"

#include <QAction>

#include <QPointer>

#include "core/app_context.h"
#include "core/text_format.h"
#include "core/upload_result.h"
#include "notify/notice_mail.h"
#include "notify/web_upload.h"
#include "ui/extended/extended_settings_window.h"
#include "ui/ftp_dialog.h"
#include "ui/mail_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/modeless.h"
#include "ui/reload_dialog.h"
#include "ui/tray_icon.h"

namespace {

// Hidden without a close event, so none of its closing steps run; deleted once the handler
// that is running now, perhaps one of the dialog's own, has returned.
template <typename Dialog>
void discard(const QPointer<Dialog>& dialog) {
    // The slot is empty if the dialog was never opened or has already been deleted.
    if (dialog.isNull()) return;
    dialog->hide();
    dialog->deleteLater();
}

}  // namespace

SettingsDialogs::SettingsDialogs(AppContext& ctx, Platform& platform, MainWindow& window, Scheduler& scheduler,
                                 std::function<void()> show_main_window, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      platform_(platform),
      window_(window),
      scheduler_(scheduler),
      show_main_window_(std::move(show_main_window)) {
    connect(window_.menu().reload, &QAction::triggered, this, &SettingsDialogs::open_reload_dialog);
    connect(window_.tray_icon().tray_auto(), &QAction::triggered, this, &SettingsDialogs::open_reload_dialog);
    // The lambda drops the signal's bool argument, which can't be passed as the page name; the
    // default, an empty page, applies instead.
    connect(window_.menu().menu_extended, &QAction::triggered, this, [this] { open_extended_settings(); });
    connect(window_.tray_icon().tray_extended(), &QAction::triggered, this, [this] { open_extended_settings(); });
}

// The callbacks inside the dialogs capture this object, so the dialogs are deleted before its
// members go.
SettingsDialogs::~SettingsDialogs() {
    delete extended_.data();
    delete ftp_.data();
    delete mail_.data();
    delete reload_.data();
}

void SettingsDialogs::open_reload_dialog() {
    open_once(reload_, [this] {
        ReloadDialog::Links links;
        links.open_mail_dialog = [this] { open_mail_dialog(); };
        links.open_ftp_dialog = [this] { open_ftp_dialog(); };
        links.show_main_window = show_main_window_;
        return new ReloadDialog(ctx_, window_, scheduler_, std::move(links));
    });
}

void SettingsDialogs::open_mail_dialog() {
    open_once(mail_, [this] {
        MailDialog::Links links;
        // Without an outbox the link stays empty. The test is made once, when the dialog is built,
        // while the pointer itself is read again at each sending.
        if (mail_outbox_)
            links.send_notice_mail = [this](MailEnded ended) {
                send_notice_mail(*mail_outbox_, window_, platform_, true, std::move(ended));
            };
        links.back_to_reload_dialog = [this] { open_reload_dialog(); };
        links.open_extended_settings = [this] { open_extended_settings(QStringLiteral("mail_page")); };
        return new MailDialog(ctx_, platform_, std::move(links));
    });
}

void SettingsDialogs::open_ftp_dialog() {
    open_once(ftp_, [this] {
        const auto upload = [this](const UploadFinished& finished) {
            // The upload's result may arrive after this object is gone, so the callback holds a
            // guarded pointer and skips the log then. The caller's own handler runs either way.
            QPointer<SettingsDialogs> self(this);
            return upload_web_page(ctx_, [self, finished](const UploadResult& result) {
                // Only a failure is logged here; a successful upload just passes its result on.
                if (self && !result.uploaded)
                    self->window_.append_log(text_format::log_line(self->ctx_.now(), QStringLiteral("FTPアップロードに失敗しました: ") + result.reason));
                if (finished) finished(result);
            });
        };
        auto* dialog = new FtpDialog(ctx_, platform_, upload, [this] { open_reload_dialog(); });
        dialog->set_open_extended_settings([this] { open_extended_settings(QStringLiteral("upload_page")); });
        return dialog;
    });
}

void SettingsDialogs::open_extended_settings(const QString& page) {
    ExtendedSettingsWindow* window = open_once(extended_, [this] {
        ExtendedSettingsWindow::Links links;
        // The links are copies made now: a store or handler set while the window is open reaches
        // only the next one built.
        links.secrets = secrets_;
        links.log = [this](const QString& message) { window_.append_log(text_format::log_line(ctx_.now(), message)); };
        links.saved = extended_saved_;
        links.secret_stored = secret_stored_;
        links.ddns_updater = ddns_updater_;
        return new ExtendedSettingsWindow(ctx_, platform_, std::move(links));
    });
    // This runs for a window that was already open too, so "mail_page" switches it to that page;
    // an empty name leaves its current page alone.
    if (!page.isEmpty()) window->show_page(page);
}

// Dialogs still on the call stack survive until control returns to the event loop, so this may be
// called from one of their handlers, unlike the destructor's immediate deletes.
void SettingsDialogs::discard_all() {
    discard(extended_);
    discard(ftp_);
    discard(mail_);
    discard(reload_);
}

ReloadDialog* SettingsDialogs::reload_dialog() const { return if_open(reload_); }

MailDialog* SettingsDialogs::mail_dialog() const { return if_open(mail_); }

FtpDialog* SettingsDialogs::ftp_dialog() const { return if_open(ftp_); }

ExtendedSettingsWindow* SettingsDialogs::extended_settings() const { return if_open(extended_); }
