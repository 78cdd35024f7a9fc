/*
 * Builds the notice from the change it is given; while one is open, a further change only brings
 * it forward and its texts stay as they are.
 */
#include "ui/notice_opener.h"

#include "notify/noticed_change.h"
#include "ui/modeless.h"
#include "ui/notice_window.h"

NoticeOpener::NoticeOpener(AppContext& ctx, Platform& platform) : ctx_(ctx), platform_(platform) {}

// Deletion sends no close event, so the closing steps do not run here.
NoticeOpener::~NoticeOpener() { delete notice_.data(); }

void NoticeOpener::open_or_raise() { open_or_raise_for(NoticedChange::of(ctx_)); }

void NoticeOpener::open_or_raise_for(const NoticedChange& change) {
    if (NoticeWindow* open = window()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // The slot may still point to a closing window; that one deletes itself, so it can be
    // overwritten.
    notice_ = new NoticeWindow(ctx_, platform_, change, show_main_window_);
    notice_->show();
}

NoticeWindow* NoticeOpener::window() const { return if_open(notice_); }
