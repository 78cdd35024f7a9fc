#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "support/private_bus.h"

// The stand-in notification server (tests/servers/notification_server.py) on a private bus:
// what it was asked to show, and the user's clicks on what it shows.
class NotificationServer {
public:
    explicit NotificationServer(const PrivateBus& bus) : bus_(bus) {}

    // markup: the server reads the body as markup; silent: it owns its name and never answers.
    bool start(bool markup = false, bool silent = false);
    void stop() { service_.stop(); }

    // Each Notify call so far: app_name, app_icon, summary, body, actions, hints, id and so on.
    QList<QJsonObject> calls() const;
    QStringList summaries() const;
    QStringList bodies() const;
    // The user chooses an action of a notification shown, or it is closed.
    bool invoke(uint id, const QString& key) { return service_.command(QStringLiteral("invoke %1 %2").arg(id).arg(key).toUtf8()); }
    bool close(uint id, uint reason = 2) { return service_.command(QStringLiteral("close %1 %2").arg(id).arg(reason).toUtf8()); }

private:
    QString calls_file() const { return bus_.file_path(QStringLiteral("notify-calls.jsonl")); }

    const PrivateBus& bus_;
    BusService service_;
};
