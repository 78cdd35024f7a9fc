#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "core/server_certificate.h"

struct AddressChange;
struct AppContext;
class CommunicationLog;
class MailQueue;
class Platform;

// The recipient list handed to the mail component: the TO addresses, then, when there are
// BCC addresses, the entry "bcc" and those; every comma, "," or the full-width "，", becomes a
// TAB and nothing else is changed. The component trims blanks, drops empty entries and refuses unsafe addresses.
QString notice_mail_recipients(const QString& mail_to, const QString& mail_bcc);

// How a notice mail ended, for the one who asked for it.
struct MailOutcome {
    // The last call of the mail component that returned reported a failure, or the last mail
    // was refused before it went out. A mail that did not reach the component (none due, or
    // a component that cannot be called) leaves what the one before it told.
    bool failed = false;
    // With `failed`, the line that says why in the server's words ("サーバーの応答: ...");
    // empty when the server said nothing.
    QString failure_detail;
    // After a test mail, the server's certificate when it did not verify; null otherwise.
    ServerCertificate unverified_certificate;
};
using MailEnded = std::function<void(const MailOutcome&)>;

// The notice mails of one program, one at a time in the order asked for; it keeps the outcome
// of the last mail that reached the mail component. The program makes one and hands it to
// every place that sends a notice mail.
class MailOutbox final {
public:
    explicit MailOutbox(AppContext& ctx);
    ~MailOutbox();
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    // Whether a mail asked for has not yet ended: waiting for its password or its turn, or on its way.
    bool pending() const;

private:
    friend void send_notice_mail(MailOutbox&, CommunicationLog&, Platform&, bool, MailEnded);
    friend void send_change_mail(MailOutbox&, CommunicationLog&, Platform&, const AddressChange&);
    std::unique_ptr<MailQueue> queue_;
};

// Sends the change mail, or the error mail after a failed acquisition, and writes the outcome
// to the communication log; after a failure the server's last reply follows on a line of its
// own. The mail settings of adrio.conf and the password of the secret store go with it; a user
// name with security "none" sends nothing and logs one line instead.
// The mail is composed at once, with the texts of this moment, and goes out on a worker
// thread: the window goes on while the server is asked (30 s at most), under the busy cursor.
// Mails go out one at a time, in the order asked for; what follows a mail (its log lines, a
// message box, `ended`) comes before anything of the next. A mail with a user name is sent
// when the secret store has answered for its password (at once when it knows it already;
// within the store's own bound otherwise): a password that could not be read sends nothing and
// logs one line saying why.
// With `learn_certificate` (the test button), a server certificate that did not verify is
// learnt within the same 30 s and handed to `ended`. `ended` is called once the outcome is
// known, on the window's thread: at once when nothing was waited for.
void send_notice_mail(MailOutbox& outbox, CommunicationLog& log, Platform& platform, bool learn_certificate = false,
                      MailEnded ended = {});
// The same for the change mail of `change`, whatever the context holds by then.
void send_change_mail(MailOutbox& outbox, CommunicationLog& log, Platform& platform, const AddressChange& change);
