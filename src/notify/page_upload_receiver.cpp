#include "notify/page_upload_receiver.h"

#include "core/app_context.h"
#include "core/upload_result.h"
#include "notify/web_upload.h"

PageUploadReceiver::PageUploadReceiver(AppContext& ctx, ReceiverLog log)
    : ctx_(ctx), log_(std::move(log)), upload_([this](const AddressChange& change) {
          std::weak_ptr<PageUploadReceiver*> receiver = self_;
          return upload_web_page(ctx_, change, [receiver](const UploadResult& result) {
              const auto alive = receiver.lock();
              if (alive && !result.uploaded && (*alive)->log_)
                  (*alive)->log_(QStringLiteral("FTPアップロードに失敗しました: ") + result.reason);
          });
      }) {}

bool PageUploadReceiver::on_change(const AddressChange& change) {
    if (ctx_.settings.on_web != 1) return true;
    if (upload_(change).isEmpty()) return true;
    if (log_) log_(QStringLiteral("ファイルを出力に失敗しました..."));
    return false;
}
