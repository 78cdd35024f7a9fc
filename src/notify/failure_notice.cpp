/*
 * Tells the desktop about a failed cycle and routes the answer back. cycle_failed checks the
 * settings, then the quiet period, and only then sends. Its two callbacks hold a weak pointer to
 * self_, so one that runs after this object is gone does nothing.
 */
#include "notify/failure_notice.h"

#include "core/app_context.h"
#include "notify/desktop_notices.h"
#include "platform/desktop_notifier.h"

FailureNotice::FailureNotice(AppContext& ctx, DesktopNotifier& notifier, NoticeLinks links)
    : ctx_(ctx), notifier_(notifier), links_(std::move(links)) {}

void FailureNotice::cycle_failed(const QString& service, const QString& reason) {
    if (!ctx_.extended.notify.failures || ctx_.settings.auto_reload != 1) return;
    const QDateTime now = ctx_.now();
    // A clock set back counts as an hour gone by: otherwise nothing could be told until it
    // caught up again.
    if (last_sent_.isValid()) {
        // A notice at 10:00:00 silences a failure at 10:59:59 (3599 s) but not one at 11:00:00
        // (3600 s).
        const qint64 since = last_sent_.secsTo(now);
        if (since >= 0 && since < kQuietSeconds) return;
    }
    // Set before sending, so a notification that could not be shown starts the quiet hour too.
    last_sent_ = now;

    std::weak_ptr<FailureNotice*> alive = self_;
    notifier_.send(
        desktop_notices::failure_notification(service, reason),
        [alive](const QString& failure) {
            const auto self = alive.lock();
            if (self && !failure.isEmpty() && (*self)->links_.log)
                (*self)->links_.log(QStringLiteral("取得の失敗をデスクトップ通知で知らせられませんでした: ") + failure);
        },
        [alive](const QString& key) {
            const auto self = alive.lock();
            if (self && key == desktop_notices::kOpenAction && (*self)->links_.show_main_window)
                (*self)->links_.show_main_window();
        });
}
