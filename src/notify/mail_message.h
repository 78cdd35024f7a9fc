#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The parts of one plain-text mail as it goes to the SMTP server.
struct MailMessageFields {
    QString from;
    QStringList to;
    QString subject;
    QString body;
    QDateTime date;
    QString message_id;  // without the angle brackets
};

// The whole message: headers, an empty line, the UTF-8 body in base64; every line ends
// in CR LF and no header line is longer than 76 characters unless one address is.
QByteArray build_mail_message(const MailMessageFields& fields);

// "Subject: " and the subject as UTF-8 encoded-words, folded onto continuation lines;
// no encoded-word splits a character. Line breaks in the subject become blanks.
// No trailing CR LF.
QByteArray encode_subject_header(const QString& subject);

// The date as mail headers write it: "Sun, 20 Dec 2026 11:46:27 +0900".
QByteArray format_mail_date(const QDateTime& date);

// A fresh Message-ID for a mail from this sender: a random unique part and the sender's
// domain (or "localhost" when that is no plain domain).
QString make_message_id(const QString& sender);
