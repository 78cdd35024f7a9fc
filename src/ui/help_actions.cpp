/*
 * Opens documents through the platform and reports failures in a message box, and composes the
 * about text. The result of opening arrives in a callback, which turns a failure code into a
 * message.
 */
#include "ui/help_actions.h"

#include <QPointer>
#include <QWidget>

#include "platform/platform.h"
#include "core/program_version.h"

namespace {

// Results up to and including 32 are errors; 33 and above count as opened.
constexpr int kLastErrorResult = 32;

}  // namespace

void shell_open(Platform& platform, QWidget* owner, const QString& document) {
    // The answer may come after the owner has closed; the box then stands on its own.
    const QPointer<QWidget> box_owner(owner);
    // The platform is captured by reference, so it must outlive the pending answer.
    platform.open_document(document, [&platform, box_owner](int result) {
        if (result > kLastErrorResult) return;
        platform.message_box(box_owner.data(), Platform::Icon::Critical, program_version::kProductName,
                             shell_open_error_text(result), Platform::Buttons::Ok);
    });
}

QString shell_open_error_text(int result) {
    switch (result) {
        case Platform::kOpenOutOfMemory: return QStringLiteral("メモリ不足です。");
        case Platform::kOpenFileNotFound: return QStringLiteral("ファイルが見つかりません。");
        case Platform::kOpenPathNotFound: return QStringLiteral("ファイルのパスが見つかりません。");
        // Other codes are shown with their number in front: 31 gives "31その他のエラー".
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
