#include "notify/notice_receiver.h"

#include <exception>

#include "core/app_context.h"
#include "notify/change_notice.h"
#include "notify/noticed_change.h"

NoticeReceiver::NoticeReceiver(const AppContext& ctx, ChangeNotice& notice, ReceiverLog log)
    : ctx_(ctx), notice_(notice), log_(std::move(log)) {}

bool NoticeReceiver::on_change(const AddressChange& change) {
    if (ctx_.settings.on_crt != 1) return true;
    try {
        notice_.open_or_raise_for(NoticedChange::of(change, ctx_.now()));
    } catch (const std::exception&) {
        // The change goes on to the page and the mail; only the notice is missing.
        if (log_) log_(QStringLiteral("お知らせウィンドウを表示できませんでした..."));
    }
    return true;
}
