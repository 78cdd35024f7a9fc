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

#include <algorithm>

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
        QString helo;       // the name the client gave in EHLO
        QString auth_user;  // the user it logged in as; empty without AUTH
    };

    enum class Tls { None, StartTls, Implicit };
    struct Options {
        Tls tls = Tls::None;           // with a certificate for 127.0.0.1 (cert_file())
        QString cert, key;             // PEM files of another certificate and its key
        QString auth;                  // "user:password": AUTH required
        bool auth_without_tls = false; // AUTH offered outside TLS as well
        bool hold_final_reply = false; // never answers the final "."
        double starttls_delay = 0;     // seconds before it answers STARTTLS
        bool ipv6 = false;             // listens on ::1 instead of 127.0.0.1
    };

    // With `offer_tls` the server offers STARTTLS.
    bool start(bool offer_tls = false) {
        Options options;
        options.tls = offer_tls ? Tls::StartTls : Tls::None;
        return start(options);
    }

    bool start(const Options& options) {
        if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("mail"))) return false;
        QStringList arguments{QStringLiteral("--record"), record_dir(), QStringLiteral("--transcript"),
                              transcript_file()};
        if (options.tls != Tls::None) {
            if (options.cert.isEmpty() && !make_loopback_certificate(dir_.path())) return false;
            arguments << QStringLiteral("--cert") << (options.cert.isEmpty() ? cert_file() : options.cert)
                      << QStringLiteral("--key")
                      << (options.key.isEmpty() ? QDir(dir_.path()).filePath(QStringLiteral("key.pem")) : options.key);
            if (options.tls == Tls::Implicit) arguments << QStringLiteral("--implicit-tls");
        }
        if (!options.auth.isEmpty()) arguments << QStringLiteral("--auth") << options.auth;
        if (options.auth_without_tls) arguments << QStringLiteral("--auth-without-tls");
        if (options.hold_final_reply) arguments << QStringLiteral("--hold-final-reply");
        if (options.ipv6) arguments << QStringLiteral("--host") << QStringLiteral("::1");
        ipv6_ = options.ipv6;
        if (options.starttls_delay > 0)
            arguments << QStringLiteral("--starttls-delay") << QString::number(options.starttls_delay);
        return server_.start(QStringLiteral("smtp_server.py"), arguments);
    }

    // Every byte the clients have sent so far, in plain text (inside TLS: decrypted).
    QByteArray transcript() const {
        QFile file(transcript_file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "127.0.0.1:<port>" (or "[::1]:<port>"), as the mail settings take it.
    QString address() const {
        return QStringLiteral("%1:%2").arg(ipv6_ ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1")).arg(server_.port());
    }
    QString cert_file() const { return QDir(dir_.path()).filePath(QStringLiteral("cert.pem")); }

    // Every field the server recorded of each mail accepted so far (see smtp_server.py), in the
    // order they came; the server writes each one before it answers.
    QList<QJsonObject> records() const {
        QList<QJsonObject> result;
        const QDir dir(record_dir());
        QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
        // Numbered from 1: "10.json" comes after "2.json".
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.section(u'.', 0, 0).toInt() < b.section(u'.', 0, 0).toInt();
        });
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) result.append(QJsonDocument::fromJson(file.readAll()).object());
        }
        return result;
    }
    QList<Mail> mails() const {
        QList<Mail> result;
        for (const QJsonObject& record : records()) result.append(mail_from_json(record));
        return result;
    }
    int count() const { return static_cast<int>(records().size()); }

    static QStringList strings(const QJsonValue& value) {
        QStringList result;
        for (const QJsonValue& item : value.toArray()) result.append(item.toString());
        return result;
    }

private:
    QString record_dir() const { return QDir(dir_.path()).filePath(QStringLiteral("mail")); }
    QString transcript_file() const { return QDir(dir_.path()).filePath(QStringLiteral("transcript")); }

    static Mail mail_from_json(const QJsonObject& o) {
        return {o.value(QStringLiteral("mail_from")).toString(), strings(o.value(QStringLiteral("rcpt_tos"))),
                o.value(QStringLiteral("to")).toString(),        o.value(QStringLiteral("subject")).toString(),
                o.value(QStringLiteral("body")).toString(),      strings(o.value(QStringLiteral("header_names"))),
                o.value(QStringLiteral("helo")).toString(),      o.value(QStringLiteral("auth_user")).toString()};
    }

    QTemporaryDir dir_;
    PythonServer server_;
    bool ipv6_ = false;
};
