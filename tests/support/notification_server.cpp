/*
 * Starts the notification script on the private bus and reads back what it recorded. The script
 * gets the path of a calls file as its first argument, and calls() parses that file anew each
 * time, one JSON object per line. summaries() and bodies() are drawn from the same list, so
 * entries at one index belong together as long as no call came in between.
 */
#include "support/notification_server.h"

#include <QFile>
#include <QJsonDocument>

bool NotificationServer::start(bool markup, bool silent) {
    // Calls recorded by an earlier start on the same bus would otherwise be counted again.
    QFile::remove(calls_file());
    QStringList args{calls_file()};
    if (markup) args << QStringLiteral("--markup");
    if (silent) args << QStringLiteral("--silent");
    return service_.start(bus_, QStringLiteral("notification_server.py"), args);
}

QList<QJsonObject> NotificationServer::calls() const {
    QFile file(calls_file());
    QList<QJsonObject> calls;
    if (!file.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}

QStringList NotificationServer::summaries() const {
    QStringList summaries;
    for (const QJsonObject& call : calls()) summaries << call[QStringLiteral("summary")].toString();
    return summaries;
}

QStringList NotificationServer::bodies() const {
    QStringList bodies;
    for (const QJsonObject& call : calls()) bodies << call[QStringLiteral("body")].toString();
    return bodies;
}
