/*
 * Builds a complete mail as bytes. build_mail_message writes the header lines, an empty line and
 * the body, which passes through line-end conversion, UTF-8 and base64 in that order. The header
 * helpers return their text without a closing CR LF, which build_mail_message adds. Addresses and
 * the message ID go into the headers as given, so they must hold no line breaks when they arrive.
 */
#include "notify/mail_message.h"

#include <QTimeZone>
#include <QUuid>

namespace {

constexpr int kMaxLine = 76;

// CR LF counts as one break and gives one blank, while two LFs in a row give two.
QString single_line(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            result.append(QLatin1Char(' '));
        } else {
            result.append(c);
        }
    }
    return result;
}

// CR LF, a lone CR and a lone LF each become one CR LF: "a\rb\nc" gives "a\r\nb\r\nc". This has to
// happen before base64, which hides the line ends from every later step.
QByteArray with_crlf_line_ends(const QString& text) {
    QString result;
    result.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            result.append(QStringLiteral("\r\n"));
        } else if (c == QLatin1Char('\n')) {
            result.append(QStringLiteral("\r\n"));
        } else {
            result.append(c);
        }
    }
    return result.toUtf8();
}

// One line of 76 characters carries 57 bytes: 100 bytes encode to 136 characters, a line of 76 and
// one of 60. The last line gets its CR LF too, and empty data gives no line at all.
QByteArray base64_lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray result;
    for (qsizetype pos = 0; pos < encoded.size(); pos += kMaxLine) {
        result.append(encoded.mid(pos, kMaxLine));
        result.append("\r\n");
    }
    return result;
}

QByteArray encoded_word(const QByteArray& utf8) {
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

// Folds only between addresses, so an address is never split, however long it is.
QByteArray address_header(const char* name, const QStringList& addresses) {
    QByteArray header(name);
    header.append(": ");
    qsizetype line_length = header.size();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QByteArray address = addresses.at(i).toUtf8();
        if (i > 0) {
            // With "To: " and two addresses of 40 bytes, 44 + 2 + 40 = 86 is over 76: the second
            // moves to a continuation line, whose leading blank restarts the count at 1.
            if (line_length + 2 + address.size() > kMaxLine) {
                header.append(",\r\n ");
                line_length = 1;
            } else {
                header.append(", ");
                line_length += 2;
            }
        }
        header.append(address);
        line_length += address.size();
    }
    return header;
}

bool is_plain_domain(const QString& domain) {
    if (domain.isEmpty()) {
        return false;
    }
    for (const QChar c : domain) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-');
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray encode_subject_header(const QString& subject) {
    // "Subject: =?UTF-8?B?" + 52 base64 characters + "?=" fits 76 on the first line,
    // " =?UTF-8?B?" + 60 + "?=" on the following ones.
    constexpr qsizetype kFirstWordBytes = 39;
    // Both limits are multiples of 3, so a full word needs no base64 padding. Either line comes to
    // 73 characters (9 + 10 + 52 + 2 and 1 + 10 + 60 + 2); 3 bytes more would make it 77.
    constexpr qsizetype kLaterWordBytes = 45;

    QByteArray header("Subject:");
    const QString text = single_line(subject);
    if (text.isEmpty()) {
        return header;
    }
    QByteArray chunk;
    qsizetype limit = kFirstWordBytes;
    const auto flush = [&] {
        // A size of 8 means that only "Subject:" is there yet, so the first word stays on that
        // line and later ones start a folded line.
        header.append(header.size() == 8 ? " " : "\r\n ");
        header.append(encoded_word(chunk));
        chunk.clear();
        limit = kLaterWordBytes;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // A surrogate pair is taken whole, since half of one has no UTF-8 form. With 36 bytes in
        // the first chunk, a 4-byte emoji makes 40, over 39, and so opens the next word.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            length = 2;
        }
        const QByteArray character = text.mid(i, length).toUtf8();
        i += length - 1;
        if (!chunk.isEmpty() && chunk.size() + character.size() > limit) {
            flush();
        }
        chunk.append(character);
    }
    // The text is not empty here, so the chunk always holds at least the last character.
    flush();
    return header;
}

// The names come from fixed English tables because mail dates do not follow the user's language.
// The date must be valid: an invalid one has day of week 0, which would index before the table.
QByteArray format_mail_date(const QDateTime& date) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    const QTime time = date.time();
    const int offset_minutes = date.offsetFromUtc() / 60;
    // The sign is written apart from the digits: -210 minutes gives "-", "03" and "30", where
    // dividing the negative number would put a sign into both parts.
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(kDays[day.dayOfWeek() - 1]))
        .arg(day.day())
        .arg(QLatin1String(kMonths[day.month() - 1]))
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(offset_minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QString make_message_id(const QString& sender) {
    // Without an "@" lastIndexOf gives -1, and the whole sender is tried as the domain.
    QString domain = sender.mid(sender.lastIndexOf(QLatin1Char('@')) + 1).trimmed();
    if (!is_plain_domain(domain)) {
        domain = QStringLiteral("localhost");
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + domain;
}

QByteArray build_mail_message(const MailMessageFields& fields) {
    QByteArray message;
    message.append(address_header("From", {fields.from}) + "\r\n");
    // BCC addresses have no field here; send_mail names them only as envelope recipients, so the
    // other readers do not see them.
    message.append(address_header("To", fields.to) + "\r\n");
    message.append(encode_subject_header(fields.subject) + "\r\n");
    message.append("Date: " + format_mail_date(fields.date) + "\r\n");
    message.append("Message-ID: <" + fields.message_id.toUtf8() + ">\r\n");
    message.append("MIME-Version: 1.0\r\n");
    message.append("Content-Type: text/plain; charset=UTF-8\r\n");
    message.append("Content-Transfer-Encoding: base64\r\n");
    message.append("\r\n");
    message.append(base64_lines(with_crlf_line_ends(fields.body)));
    return message;
}
