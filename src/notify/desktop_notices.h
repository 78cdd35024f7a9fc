#pragma once

#include <QString>

#include "platform/desktop_notifier.h"

struct NoticedChange;

// What the desktop notifications of the program say.
namespace desktop_notices {

inline const QString kCopyAction = QStringLiteral("copy");
inline const QString kOpenAction = QStringLiteral("open");

// A text from outside the program on one line of at most `limit` characters: line breaks and
// other control characters become blanks, blanks around it go, and a longer text is cut
// with an ellipsis.
QString one_line(const QString& text, qsizetype limit);

// "IPアドレスが変わりました", "previous → new", and the actions コピー and 開く. While IPv6 is
// monitored a second line "IPv6: previous → new" follows, or "IPv6: address" when only IPv4
// changed.
DesktopNotification change_notification(const NoticedChange& change);
// "IPアドレスを取得できません", the service and the reason on a line each, and 開く.
DesktopNotification failure_notification(const QString& service, const QString& reason);

}  // namespace desktop_notices
