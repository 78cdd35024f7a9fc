#pragma once

// The SMTP test server in a folder of its own, and the mails it has recorded. Header-only:
// this folder is not a library.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "servers/python_server.h"

class SmtpRecorder {
public:
    struct Mail {
        QString mail_from;
        QStringList rcpt_tos;  // the envelope
        QString to;            // the To header
        QString subject;
        QString body;
        QStringList header_names;
    };

    bool start() {
        if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("mail"))) return false;
        return server_.start(QStringLiteral("smtp_server.py"), {QStringLiteral("--record"), record_dir()});
    }

    // "127.0.0.1:<port>", as the mail settings take it.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.port()); }

    // The mails accepted so far; the server writes each one before it answers.
    QList<Mail> mails() const {
        QList<Mail> result;
        const QDir dir(record_dir());
        QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.section(u'.', 0, 0).toInt() < b.section(u'.', 0, 0).toInt();
        });
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) result.append(mail_from_json(QJsonDocument::fromJson(file.readAll()).object()));
        }
        return result;
    }
    int count() const { return static_cast<int>(mails().size()); }

private:
    QString record_dir() const { return QDir(dir_.path()).filePath(QStringLiteral("mail")); }

    static QStringList strings(const QJsonValue& value) {
        QStringList result;
        for (const QJsonValue& item : value.toArray()) result.append(item.toString());
        return result;
    }
    static Mail mail_from_json(const QJsonObject& o) {
        return {o.value(QStringLiteral("mail_from")).toString(), strings(o.value(QStringLiteral("rcpt_tos"))),
                o.value(QStringLiteral("to")).toString(),        o.value(QStringLiteral("subject")).toString(),
                o.value(QStringLiteral("body")).toString(),      strings(o.value(QStringLiteral("header_names")))};
    }

    QTemporaryDir dir_;
    PythonServer server_;
};
