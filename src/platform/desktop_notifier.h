#pragma once

#include <QList>
#include <QString>

#include <functional>

// A notification for the desktop's own notification server.
struct DesktopNotification {
    struct Action {
        QString key;    // what the program is told when the user chooses it
        QString label;  // what the user sees
    };
    QString summary;
    QString body;  // plain text; whatever a server would read as markup is escaped on the way
    QList<Action> actions;
};

// Shows notifications through the desktop's notification server. The real one speaks D-Bus;
// nothing of it is loaded or connected before the first notification.
class DesktopNotifier {
public:
    // Called exactly once: empty when the server took the notification, otherwise why it
    // could not be shown, as a phrase for the log.
    using Sent = std::function<void(const QString& failure)>;
    // Called with the key of each action the user chooses while the notification is shown.
    using Chosen = std::function<void(const QString& action_key)>;

    virtual ~DesktopNotifier() = default;
    // Never waits: `sent` comes later, within a bound of a few seconds.
    virtual void send(const DesktopNotification& notification, Sent sent, Chosen chosen) = 0;
};
