#pragma once

#include <memory>

#include "notify/change_notice.h"
#include "notify/notice_links.h"

struct AppContext;
class DesktopNotifier;

// The notice of a change, told the way [notify] method asks: the notice window, a desktop
// notification, or both. Where no notification server takes the notification, the notice
// window stands in for it, with a line in the log.
class NoticeDispatch final : public ChangeNotice {
public:
    NoticeDispatch(AppContext& ctx, ChangeNotice& window, DesktopNotifier& notifier, NoticeLinks links);

    void open_or_raise() override;
    void open_or_raise_for(const NoticedChange& change) override;

private:
    void notify_desktop(const NoticedChange& change, bool window_too);
    void action_chosen(const QString& key, const QString& address);

    AppContext& ctx_;
    ChangeNotice& window_;
    DesktopNotifier& notifier_;
    NoticeLinks links_;
    // Held by the notifier's callbacks, so that none of them reaches a dispatch gone.
    std::shared_ptr<NoticeDispatch*> self_ = std::make_shared<NoticeDispatch*>(this);
};
