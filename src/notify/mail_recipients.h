#pragma once

#include <QString>
#include <QStringList>

// The recipients of one mail, read from the TAB-separated list that the mail settings
// produce: addresses up to the entry "bcc" go to TO, the ones after it to BCC.
struct MailRecipients {
    QStringList to;
    QStringList bcc;
};

// Blanks around an entry are trimmed and empty entries dropped; the addresses themselves
// are returned as typed, without any check.
MailRecipients split_recipient_list(const QString& list);

// An address we hand to the SMTP server: not empty, holds an "@", and no CR, LF or NUL
// that could end the command line it stands in.
bool is_acceptable_mail_address(const QString& address);
