#include "ui/help_actions.h"

#include "platform/platform.h"
#include "core/program_version.h"

namespace {

constexpr int kLastErrorResult = 32;

}  // namespace

void shell_open(Platform& platform, QWidget* owner, const QString& document) {
    const int result = platform.open_document(document);
    if (result > kLastErrorResult) return;
    platform.message_box(owner, Platform::Icon::Critical, program_version::kProductName, shell_open_error_text(result),
                         Platform::Buttons::Ok);
}

QString shell_open_error_text(int result) {
    switch (result) {
        case Platform::kOpenOutOfMemory: return QStringLiteral("メモリ不足です。");
        case Platform::kOpenFileNotFound: return QStringLiteral("ファイルが見つかりません。");
        case Platform::kOpenPathNotFound: return QStringLiteral("ファイルのパスが見つかりません。");
        default: return QString::number(result) + QStringLiteral("その他のエラー");
    }
}

void show_about(Platform& platform, QWidget* owner) {
    platform.message_box(owner, Platform::Icon::Information, program_version::kProductName, about_text(), Platform::Buttons::Ok);
}

QString about_text() {
    return program_version::kProductName + QStringLiteral(" Ver ") + program_version::kNumber + QStringLiteral(" - ") +
           program_version::kDate;
}
