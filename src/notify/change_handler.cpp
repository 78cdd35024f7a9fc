#include "notify/change_handler.h"

#include <QDir>

#include <exception>

#include "core/app_context.h"
#include "core/cp932.h"
#include "core/file_replacement.h"
#include "core/text_format.h"
#include "core/upload_result.h"
#include "notify/address_change.h"
#include "notify/notice_mail.h"
#include "notify/templates.h"
#include "notify/change_notice.h"
#include "notify/noticed_change.h"
#include "notify/web_upload.h"
#include "platform/platform.h"

namespace {
const QString kOutputFailed = QStringLiteral("ファイルを出力に失敗しました...");
}

ChangeHandler::ChangeHandler(AppContext& ctx, AcquisitionView& view, Platform& platform, ChangeNotice& notice)
    : ctx_(ctx),
      view_(view),
      platform_(platform),
      upload_([this](const AddressChange& change) {
          // How the helper ended is learnt later; a failure gets its own line then.
          std::weak_ptr<ChangeHandler*> handler = self_;
          return upload_web_page(ctx_, change, [handler](const UploadResult& result) {
              if (const auto alive = handler.lock(); alive && !result.uploaded)
                  (*alive)->log_plain(QStringLiteral("FTPアップロードに失敗しました: ") + result.reason);
          });
      }),
      mail_([&ctx, &view, &platform](const AddressChange* change) {
          if (change)
              send_change_mail(ctx, view, platform, *change);
          else
              ::send_notice_mail(ctx, view, platform);
      }),
      notice_(notice) {}

void ChangeHandler::handle_change(const AddressChange& change) {
    SharedState& state = ctx_.state;
    if (!change.ipv4_failed) {
        if (ctx_.settings.file_output == 1 && !write_output_file(change.ip)) {
            log_plain(kOutputFailed);
            return;
        }
        if (state.force_detect_pending == 1) {
            state.last_ip = kStartUpPreviousIp;
            state.force_detect_pending = 0;
        }
        if (state.copy_on_start_pending == 1) copy_on_start();
    }

    const Acquired acquired{change.service, change, change.ipv4_failed};
    for (const Receiver& receiver : receivers_) receiver(acquired);

    if (change.any() && ctx_.settings.auto_reload == 1 && !dispatch_change(change)) return;

    if (!change.ipv4_failed) {
        state.last_ip = change.ip;
        state.last_time = text_format::date_time_stamp(change.time);
    }
    ctx_.ipv6.previous = ctx_.ipv6.current;
}

bool ChangeHandler::dispatch_change(const AddressChange& change) {
    handed_on_ = change;
    const Settings& settings = ctx_.settings;
    if (settings.on_crt == 1) open_notice(change);
    if (settings.on_web == 1) {
        if (!upload_(change).isEmpty()) {
            log_plain(kOutputFailed);
            return false;
        }
    }
    if (settings.on_mail == 1) mail_(&change);
    return true;
}

void ChangeHandler::send_notice_mail() { mail_(nullptr); }

void ChangeHandler::open_notice(const AddressChange& change) {
    try {
        notice_.open_or_raise_for(NoticedChange::of(change, ctx_.now()));
    } catch (const std::exception&) {
        // The change goes on to the page and the mail; only the notice is missing.
        log_plain(QStringLiteral("お知らせウィンドウを表示できませんでした..."));
    }
}

QString ChangeHandler::resolved_output_path() const {
    return QDir(ctx_.data_dir).absoluteFilePath(ctx_.settings.output_file);
}

bool ChangeHandler::write_output_file(const QString& ip) {
    // A failed write never leaves the reader of the file with half an address or none.
    FileReplacement file(resolved_output_path());
    if (!file.write(cp932::encode(ip + QStringLiteral("\r\n"))).isEmpty()) return false;
    if (!file.commit().isEmpty()) return false;
    log_plain(QStringLiteral("ファイル[") + ctx_.settings.output_file + QStringLiteral("] にIPアドレスを出力しました..."));
    return true;
}

void ChangeHandler::copy_on_start() {
    platform_.set_clipboard_text(view_.ip_cap_text());
    // This message brings its own leading blank.
    view_.append_log(text_format::time_text(ctx_.now()) + QStringLiteral(" IPアドレスをクリップボードにコピーしました...") +
                     QStringLiteral("\r\n"));
    ctx_.state.copy_on_start_pending = 0;
}

void ChangeHandler::log_plain(const QString& message) { view_.append_log(text_format::log_line(ctx_.now(), message)); }
