#include "support/recording_view.h"

#include "acquisition/acquisition.h"
#include "core/app_context.h"

void RecordingView::replace_log(const QString& line) {
    log = line;
    if (on_log_line) on_log_line(line);
}

void RecordingView::append_log(const QString& line) {
    log += line;
    if (on_log_line) on_log_line(line);
}

void RecordingView::apply_copy_template() {
    ++apply_copy_template_calls;
    if (acquisition_ != nullptr &&
        (acquisition_->state().request_pending == 1 || acquisition_->state().response_received == 1))
        return;
    const QString& ip = ctx_.state.current_ip;
    if (copy_template == QStringLiteral("ＨＴＴＰサーバー"))
        ip_cap = QStringLiteral("http://") + ip;
    else if (copy_template == QStringLiteral("ＦＴＰサーバー"))
        ip_cap = QStringLiteral("ftp://") + ip;
    else if (copy_template == QStringLiteral("IPアドレス"))
        ip_cap = ip;
    else if (copy_template == QStringLiteral("Windows Media"))
        ip_cap = QStringLiteral("http://") + ip + QStringLiteral(":8080");
}
