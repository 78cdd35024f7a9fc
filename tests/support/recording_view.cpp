/*
 * Records log writes in a field and applies the copy template to the recorded IP text. The log
 * field is updated before the hook runs, so a hook sees the new text.
 */
#include "support/recording_view.h"

#include "acquisition/acquisition.h"
#include "core/app_context.h"
#include "ui/copy_template.h"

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
    // While either flag is 1 the IP text stays as it is, though the call has been counted.
    if (acquisition_ != nullptr &&
        (acquisition_->state().request_pending == 1 || acquisition_->state().response_received == 1))
        return;
    if (const auto text = copy_text_for_template(copy_template, ctx_.state.current_ip)) ip_cap = *text;
}
