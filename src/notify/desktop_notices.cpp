/*
 * Composes the title, body and action buttons of the desktop notifications for an address change
 * and for a failed acquisition. Nothing is shown here; the caller gets a filled
 * DesktopNotification. Addresses, service names and reasons pass through one_line() first, so the
 * line breaks in a body are those added here.
 */
#include "notify/desktop_notices.h"

#include "core/ipv6_state.h"
#include "notify/noticed_change.h"
#include "notify/templates.h"

namespace desktop_notices {
namespace {

// Long enough for any address or service name of the combo box, short enough for one line.
constexpr qsizetype kAddressShown = 64;
constexpr qsizetype kServiceShown = 80;
constexpr qsizetype kReasonShown = 120;

}  // namespace

QString one_line(const QString& text, qsizetype limit) {
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    // Runs after the replacement, so a run of replaced characters shrinks to one blank and those
    // at the ends vanish.
    line = line.simplified();
    // The ellipsis takes one place: with limit 64, a 70-character text keeps 63 and ends up 64
    // long.
    if (line.size() > limit) line = line.left(limit - 1) + QStringLiteral("…");
    return line;
}

DesktopNotification change_notification(const NoticedChange& change) {
    const QString new_ip = one_line(change.new_ip, kAddressShown);
    const QString previous = one_line(templates::shown_previous_ip(change.previous_ip), kAddressShown);
    DesktopNotification n;
    n.summary = QStringLiteral("IPアドレスが変わりました");
    // An IPv6 change alone leaves the IPv4 address as it was: then it is named once.
    n.body = previous.isEmpty() || previous == new_ip ? new_ip : previous + QStringLiteral(" → ") + new_ip;
    if (change.ipv6_monitored) {
        const QString new_ip6 = one_line(shown_ipv6(change.new_ip6), kAddressShown);
        n.body += QStringLiteral("\nIPv6: ");
        // With ip6_changed false the address stands alone, as an arrow would suggest a change.
        n.body += change.ip6_changed ? one_line(shown_ipv6(change.previous_ip6), kAddressShown) + QStringLiteral(" → ") + new_ip6
                                     : new_ip6;
    }
    n.actions = {{kCopyAction, QStringLiteral("コピー")}, {kOpenAction, QStringLiteral("開く")}};
    return n;
}

DesktopNotification failure_notification(const QString& service, const QString& reason) {
    DesktopNotification n;
    n.summary = QStringLiteral("IPアドレスを取得できません");
    n.body = one_line(service, kServiceShown) + u'\n' + one_line(reason, kReasonShown);
    n.actions = {{kOpenAction, QStringLiteral("開く")}};
    return n;
}

}  // namespace desktop_notices
