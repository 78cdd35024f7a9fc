#pragma once

#include <QPointer>

#include <functional>

#include "notify/change_notice.h"

struct AppContext;
class NoticeWindow;
class Platform;

// Keeps the one notice window: opens a new one, or brings the open one forward. A notice that
// is closing counts as closed, so a change in the same turn of the event loop gets a new one.
class NoticeOpener final : public ChangeNotice {
public:
    NoticeOpener(AppContext& ctx, Platform& platform);
    ~NoticeOpener() override;

    void open_or_raise() override;
    void open_or_raise_for(const NoticedChange& change) override;

    // What closing the notice does when the program is not in the tray.
    void set_show_main_window(std::function<void()> show) { show_main_window_ = std::move(show); }
    // The open notice, or nothing.
    NoticeWindow* window() const;

private:
    AppContext& ctx_;
    Platform& platform_;
    std::function<void()> show_main_window_;
    QPointer<NoticeWindow> notice_;
};
