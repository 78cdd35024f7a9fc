#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "core/extended_settings.h"
#include "core/server_certificate.h"

// Settings the program itself never changes; tests use them to reach their own servers.
struct SendMailOptions {
    // The whole call, every attempt and every wait for the server included.
    std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
    // The name this machine goes by; the system's host name when unset.
    std::optional<QString> machine_name;
    // After a certificate that did not verify, learn it by one more short connection that
    // goes as far as TLS and no further (no login, no mail), within the same time limit.
    bool learn_certificate = false;
};

// Sends one plain-text mail over SMTP and returns when the server has answered.
//   server      "host" or "host:port" (port 25 when none is given)
//   recipients  TAB-separated addresses; those after the entry "bcc" are blind copies
//   sender      the envelope sender and the From address
//   subject     any text; sent as UTF-8 encoded-words, line breaks turned into blanks
//   body        any text; sent as UTF-8 in base64, every line ending in CR LF
//   extra       reserved, not used
// Returns "" exactly when the server accepted the mail; otherwise why it did not, with
// the server's last reply when there was one. STARTTLS is used whenever the server
// offers it, with the certificate checked; when the certificate does not verify, the mail
// goes out in plain SMTP. Bad addresses are refused before connecting. EHLO gives the
// machine's fully qualified name, or the connection's local address as a literal. The call
// returns within options.time_limit, whatever the server does.
QString SendMail(const QString& server, const QString& recipients, const QString& sender,
                 const QString& subject, const QString& body, const QString& extra,
                 const SendMailOptions& options = {});

// How the mail reaches a server that wants more than the six texts: the security, port, user
// name and certificate file of the mail settings, the password, and the file of certificates
// the user has trusted (empty or missing: none).
struct MailAccount {
    MailExtras extras;
    QString password;
    QString trusted_file;
};

struct MailResult {
    QString failure;       // "" exactly when the server accepted the mail; as SendMail returns it
    QString server_reply;  // after a failure, the server's last reply: one line of plain text, at
                           // most 200 characters; empty when it said nothing
    // With options.learn_certificate, the certificate that did not verify; null otherwise.
    ServerCertificate unverified_certificate;
};

// SendMail with an account. The security decides how TLS is used:
//   Auto      STARTTLS when offered, the plain retry above after a certificate that does not verify
//   StartTls  STARTTLS required: a server that does not offer it, or a certificate that does not
//             verify, ends the session after EHLO
//   Tls       TLS from the first byte; nothing goes out before the certificate has verified
//   None      plain SMTP
// With a user name, Auto acts as StartTls and None is refused before connecting; the login is
// AUTH PLAIN or LOGIN. The port is the server field's, else extras.port, else the security's
// usual one (25, 587, 465). extras.ca_file and the certificates of account.trusted_file are
// trusted beside the system's authorities.
MailResult send_mail(const QString& server, const QString& recipients, const QString& sender, const QString& subject,
                     const QString& body, const MailAccount& account, const SendMailOptions& options = {});
