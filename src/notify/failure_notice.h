#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

#include "notify/notice_links.h"

struct AppContext;
class DesktopNotifier;

// A desktop notification after an acquisition that failed, when [notify] failures asks for
// it and automatic re-acquisition is on; at most one an hour, so that a long outage is told
// once and not every half hour.
class FailureNotice final {
public:
    static constexpr qint64 kQuietSeconds = 3600;

    FailureNotice(AppContext& ctx, DesktopNotifier& notifier, NoticeLinks links);

    // After a cycle that failed: the service it asked and why it failed.
    void cycle_failed(const QString& service, const QString& reason);

private:
    AppContext& ctx_;
    DesktopNotifier& notifier_;
    NoticeLinks links_;
    QDateTime last_sent_;
    std::shared_ptr<FailureNotice*> self_ = std::make_shared<FailureNotice*>(this);
};
