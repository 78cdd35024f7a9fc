/*
 * Carries one acquired address through in a fixed order: output file, one-shot start-up flags,
 * receivers, then the state the next cycle compares with. Either early return in handle_change
 * skips that last step. Log lines and the copied text come through optional links.
 */
#include "notify/change_handler.h"

#include <QDir>

#include "core/app_context.h"
#include "core/cp932.h"
#include "core/file_replacement.h"
#include "core/text_format.h"
#include "notify/receiver_list.h"
#include "platform/platform.h"

ChangeHandler::ChangeHandler(AppContext& ctx, Platform& platform, const ReceiverList& receivers, Links links)
    : ctx_(ctx), platform_(platform), receivers_(receivers), links_(std::move(links)) {}

void ChangeHandler::handle_change(const AddressChange& change) {
    SharedState& state = ctx_.state;
    if (!change.ipv4_failed) {
        // This comes before the start-up flags, so after a failed write both stay pending for the
        // next change.
        if (ctx_.settings.file_output == 1 && !write_output_file(change.ip)) {
            log(QStringLiteral("ファイルを出力に失敗しました..."));
            return;
        }
        if (state.force_detect_pending == 1) {
            // Set before the receivers run; if hand_on then returns false, this start-up value is
            // what stays in last_ip.
            state.last_ip = kStartUpPreviousIp;
            state.force_detect_pending = 0;
        }
        if (state.copy_on_start_pending == 1) copy_on_start();
    }

    if (!receivers_.hand_on(change, ctx_.settings.auto_reload == 1)) return;

    if (!change.ipv4_failed) {
        state.last_ip = change.ip;
        state.last_time = text_format::date_time_stamp(change.time);
    }
    // Done after a failed IPv4 side too, so an IPv6 change that was handed on is not seen as new
    // again.
    ctx_.ipv6.previous = ctx_.ipv6.current;
}

void ChangeHandler::send_notice_mail() {
    if (links_.failure_mail) links_.failure_mail();
}

QString ChangeHandler::resolved_output_path() const {
    return QDir(ctx_.data_dir).absoluteFilePath(ctx_.settings.output_file);
}

bool ChangeHandler::write_output_file(const QString& ip) {
    // A failed write never leaves the reader of the file with half an address or none.
    FileReplacement file(resolved_output_path());
    // write and commit return an error text, so empty means success.
    if (!file.write(cp932::encode(ip + QStringLiteral("\r\n"))).isEmpty()) return false;
    if (!file.commit().isEmpty()) return false;
    log(QStringLiteral("ファイル[") + ctx_.settings.output_file + QStringLiteral("] にIPアドレスを出力しました..."));
    return true;
}

void ChangeHandler::copy_on_start() {
    // Without a copy_text link the clipboard is set to an empty string.
    platform_.set_clipboard_text(links_.copy_text ? links_.copy_text() : QString());
    log(QStringLiteral("IPアドレスをクリップボードにコピーしました..."));
    ctx_.state.copy_on_start_pending = 0;
}

void ChangeHandler::log(const QString& message) const {
    if (links_.log) links_.log(message);
}
