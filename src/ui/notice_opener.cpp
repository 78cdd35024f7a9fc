#include "ui/notice_opener.h"

#include "ui/modeless.h"
#include "ui/notice_window.h"

NoticeOpener::NoticeOpener(AppContext& ctx, Platform& platform) : ctx_(ctx), platform_(platform) {}

NoticeOpener::~NoticeOpener() { delete notice_.data(); }

void NoticeOpener::open_or_raise() {
    if (NoticeWindow* open = window()) {
        open->raise();
        open->activateWindow();
        return;
    }
    notice_ = new NoticeWindow(ctx_, platform_, show_main_window_);
    notice_->show();
}

NoticeWindow* NoticeOpener::window() const { return if_open(notice_); }
