/*
 * Sorts a recipient list into TO and BCC, and tests single addresses. The split does not call the
 * test, so callers run it on the result.
 */
#include "notify/mail_recipients.h"

MailRecipients split_recipient_list(const QString& list) {
    MailRecipients recipients;
    QStringList* target = &recipients.to;
    const QStringList entries = list.split(QLatin1Char('\t'));
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) {
            continue;
        }
        // The switch is one-way, and a second "bcc" is merely skipped. Case matters: "BCC" would
        // be kept as an address.
        if (entry == QLatin1String("bcc")) {
            target = &recipients.bcc;
            continue;
        }
        target->append(entry);
    }
    return recipients;
}

bool is_acceptable_mail_address(const QString& address) {
    if (!address.contains(QLatin1Char('@'))) {
        return false;
    }
    for (const QChar c : address) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
            return false;
        }
    }
    return true;
}
