/*
 * Sends one change to the notice window, the desktop or both, by the method set at that moment.
 * The window is opened directly, while the notifier answers through two callbacks, one for the
 * outcome and one for the chosen action. Both hold only a weak pointer to self_.
 */
#include "notify/notice_dispatch.h"

#include "core/app_context.h"
#include "notify/desktop_notices.h"
#include "notify/noticed_change.h"
#include "platform/desktop_notifier.h"

NoticeDispatch::NoticeDispatch(AppContext& ctx, ChangeNotice& window, DesktopNotifier& notifier, NoticeLinks links)
    : ctx_(ctx), window_(window), notifier_(notifier), links_(std::move(links)) {}

void NoticeDispatch::open_or_raise() { open_or_raise_for(NoticedChange::of(ctx_)); }

void NoticeDispatch::open_or_raise_for(const NoticedChange& change) {
    const NoticeMethod method = ctx_.extended.notify.method;
    if (method != NoticeMethod::Desktop) window_.open_or_raise_for(change);
    // With Both the window has already been opened, so a failed notification is only logged.
    if (method != NoticeMethod::Window) notify_desktop(change, method == NoticeMethod::Both);
}

void NoticeDispatch::notify_desktop(const NoticedChange& change, bool window_too) {
    std::weak_ptr<NoticeDispatch*> alive = self_;
    // Copied now, so that the copy action gives the address this notice told even if another
    // change follows.
    const QString address = change.new_ip;
    notifier_.send(
        desktop_notices::change_notification(change),
        [alive, change, window_too](const QString& failure) {
            const auto self = alive.lock();
            if (!self || failure.isEmpty()) return;
            NoticeDispatch& d = **self;
            if (window_too) {
                if (d.links_.log) d.links_.log(QStringLiteral("デスクトップ通知を表示できませんでした: ") + failure);
                return;
            }
            if (d.links_.log)
                d.links_.log(QStringLiteral("デスクトップ通知を表示できないため、お知らせウィンドウを表示します: ") + failure);
            // Shows the captured change, since the shared state may have moved on by now.
            d.window_.open_or_raise_for(change);
        },
        [alive, address](const QString& key) {
            if (const auto self = alive.lock()) (*self)->action_chosen(key, address);
        });
}

void NoticeDispatch::action_chosen(const QString& key, const QString& address) {
    // Other keys are ignored, and so is an action whose link is unset.
    if (key == desktop_notices::kCopyAction) {
        if (links_.copy) links_.copy(address);
    } else if (key == desktop_notices::kOpenAction) {
        if (links_.show_main_window) links_.show_main_window();
    }
}
