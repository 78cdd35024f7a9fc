#include "notify/send_mail.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "core/small_file.h"
#include "net/curl_certificate.h"
#include "net/curl_loader.h"
#include "notify/ehlo_name.h"
#include "notify/mail_message.h"
#include "notify/mail_recipients.h"

namespace {

constexpr qint64 kConnectTimeoutMilliseconds = 10000;
// libcurl waits for some replies in slices of up to a second and asks whether to go on after
// each one: the last slice must still end within the caller's limit.
constexpr qint64 kLastSliceMilliseconds = 1000;

struct ServerAddress {
    QString host;
    int port = 0;  // 0: none given in the server field
};

bool is_host_character(QChar c) {
    if (c.unicode() < 0x20 || c == QChar(0x7f) || c.isSpace()) {
        return false;
    }
    static const QString kForbidden = QStringLiteral("/\\?#@%[]:;,<>\"'`");
    return !kForbidden.contains(c);
}

std::optional<ServerAddress> parse_server(const QString& text) {
    const QString trimmed = text.trimmed();
    ServerAddress address;
    QString host = trimmed;
    QString rest;
    if (trimmed.startsWith(QLatin1Char('['))) {
        // An IPv6 literal: "[::1]" or "[::1]:2525".
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return std::nullopt;
        }
        host = trimmed.mid(1, close - 1);
        rest = trimmed.mid(close + 1);
        if (host.isEmpty() || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))) {
            return std::nullopt;
        }
        for (const QChar c : host) {
            if (!QStringLiteral("0123456789abcdefABCDEF:.").contains(c)) {
                return std::nullopt;
            }
        }
    } else {
        const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = trimmed.left(colon);
            rest = trimmed.mid(colon);
        }
        if (host.isEmpty()) {
            return std::nullopt;
        }
        for (const QChar c : host) {
            if (!is_host_character(c)) {
                return std::nullopt;
            }
        }
    }
    if (!rest.isEmpty()) {
        const QString port_text = rest.mid(1);
        bool ok = false;
        const int port = port_text.toInt(&ok);
        if (port_text.isEmpty() || !ok || port < 1 || port > 65535 ||
            port_text.contains(QLatin1Char('+')) || port_text.contains(QLatin1Char('-'))) {
            return std::nullopt;
        }
        address.port = port;
    }
    address.host = host;
    return address;
}

// SendMail has made sure it is loaded before anything below runs.
CurlService& curl() { return *curl_loader::service(); }

QByteArray angle_address(const QString& address) {
    return "<" + address.toUtf8() + ">";
}

// What the SMTP dialogue needs, checked before anything is sent.
struct Envelope {
    ServerAddress address;
    QString from;
    MailRecipients list;
};

std::optional<QString> first_bad_recipient(const MailRecipients& list) {
    for (const QString& recipient : list.to + list.bcc) {
        if (!is_acceptable_mail_address(recipient)) return recipient;
    }
    return std::nullopt;
}

std::optional<Envelope> checked_envelope(const QString& server, const QString& recipients, const QString& sender,
                                         QString* error) {
    const std::optional<ServerAddress> address = parse_server(server);
    if (!address || (!address->host.contains(u':') && QUrl::toAce(address->host).isEmpty())) {
        *error = QStringLiteral("invalid SMTP server: \"%1\"").arg(server.simplified());
        return std::nullopt;
    }
    Envelope envelope{*address, sender.trimmed(), split_recipient_list(recipients)};
    if (!is_acceptable_mail_address(envelope.from)) {
        *error = QStringLiteral("invalid sender address");
        return std::nullopt;
    }
    if (envelope.list.to.isEmpty()) {
        *error = QStringLiteral("no TO address");
        return std::nullopt;
    }
    if (const std::optional<QString> bad = first_bad_recipient(envelope.list)) {
        *error = QStringLiteral("invalid recipient address: \"%1\"").arg(bad->simplified());
        return std::nullopt;
    }
    return envelope;
}

QByteArray message_text(const Envelope& envelope, const QString& subject, const QString& body) {
    MailMessageFields fields;
    fields.from = envelope.from;
    fields.to = envelope.list.to;
    fields.subject = subject;
    fields.body = body;
    fields.date = QDateTime::currentDateTime();
    fields.message_id = make_message_id(envelope.from);
    return build_mail_message(fields);
}

// The envelope recipients, TO and BCC alike.
QList<QByteArray> recipient_list(const MailRecipients& list) {
    QList<QByteArray> envelope;
    for (const QString& recipient : list.to + list.bcc) envelope.append(angle_address(recipient));
    return envelope;
}

// The host as curl is given it: an IPv6 literal without brackets, a name in its ASCII form.
QByteArray ascii_host(const ServerAddress& address) {
    return address.host.contains(QLatin1Char(':')) ? address.host.toLatin1() : QUrl::toAce(address.host);
}

// How one session meets TLS.
enum class Security {
    StartTlsWhenOffered,  // STARTTLS when the server offers it
    StartTlsRequired,     // STARTTLS or nothing after EHLO
    Implicit,             // TLS from the first byte
    Plain,
};

int usual_port(MailSecurity security) {
    switch (security) {
    case MailSecurity::StartTls: return 587;
    case MailSecurity::Tls: return 465;
    default: return 25;
    }
}

// The port in the server field wins, then the one of the settings, then the usual one.
int port_for(const ServerAddress& address, const MailExtras& extras) {
    if (address.port != 0) return address.port;
    return extras.port > 0 && extras.port <= 65535 ? extras.port : usual_port(extras.security);
}

QByteArray smtp_url(const ServerAddress& address, Security security, const EhloIdentity& ehlo) {
    const QByteArray host = ascii_host(address);
    const QByteArray authority = host.contains(':') ? "[" + host + "]" : host;
    const QByteArray scheme = security == Security::Implicit ? "smtps://" : "smtp://";
    // The URL's path is the name curl gives in EHLO.
    return scheme + authority + ":" + QByteArray::number(address.port) + "/" + QUrl::toPercentEncoding(ehlo.name);
}

// Why a session ended early. libcurl learns only that the callback ended the transfer.
CURLcode reason_for(CURLcode result, const QDeadlineTimer& deadline) {
    return result == CURLE_ABORTED_BY_CALLBACK && deadline.hasExpired() ? CURLE_OPERATION_TIMEDOUT : result;
}

QString failure_text(CURLcode result, const QByteArray& error_detail, const QByteArray& last_reply) {
    QString why = curl().describe(result);
    if (!error_detail.isEmpty()) {
        why += QStringLiteral(": ") + QString::fromUtf8(error_detail).trimmed();
    }
    if (!last_reply.isEmpty()) {
        why += QStringLiteral(" (server: ") + QString::fromUtf8(last_reply) + QLatin1Char(')');
    }
    return why;
}

struct Attempt {
    CURLcode result = CURLE_OK;
    QString failure;       // empty when the server accepted the mail
    QByteArray last_reply;  // as the server sent it
};

CurlSmtpSession::Tls tls_for(Security security) {
    switch (security) {
    case Security::StartTlsWhenOffered: return CurlSmtpSession::Tls::WhenOffered;
    case Security::StartTlsRequired:
    case Security::Implicit: return CurlSmtpSession::Tls::Required;
    case Security::Plain: break;
    }
    return CurlSmtpSession::Tls::None;
}

const char* protocol_for(Security security) { return security == Security::Implicit ? "smtps" : "smtp"; }

// The system's authorities, the server's own certificate file and the certificates the user has
// trusted, as one PEM text; nothing when there are neither of the last two. A file of the
// user's is read only when it is a small regular file; a trusted file that is missing or
// cannot be read adds nothing.
constexpr qint64 kMaxCertificateFileBytes = 1024 * 1024;
constexpr qint64 kMaxSystemBundleBytes = 16 * 1024 * 1024;

std::optional<QByteArray> trusted_authorities(const QString& ca_file, const QString& trusted_file, QString* error) {
    QByteArray own;
    if (!ca_file.isEmpty()) {
        const std::optional<QByteArray> file = read_small_regular_file(ca_file, kMaxCertificateFileBytes);
        if (!file) {
            *error = QStringLiteral("the certificate file \"%1\" cannot be read").arg(ca_file);
            return std::nullopt;
        }
        own = *file + "\n";
    }
    if (!trusted_file.isEmpty())
        if (const std::optional<QByteArray> trusted = read_small_regular_file(trusted_file, kMaxCertificateFileBytes))
            own += *trusted + "\n";
    if (own.isEmpty()) return std::nullopt;
    QByteArray bundle;
    const QByteArray system_bundle = curl().system_authorities_file();
    if (!system_bundle.isEmpty()) {
        bundle = read_small_regular_file(QFile::decodeName(system_bundle), kMaxSystemBundleBytes).value_or(QByteArray());
    }
    return bundle + "\n" + own;
}

// What a session takes from the call: its URL, its protocol, the time still left, and the
// address EHLO was chosen for, as curl's resolve entry, so that the session reaches the same one.
// libcurl's own time-outs leave the wait for a reply open, and the final "." above all: the
// call's deadline bounds each of them too.
CurlSmtpSession session_for(const Envelope& envelope, const EhloIdentity& ehlo, Security security,
                            const QDeadlineTimer& deadline) {
    const qint64 left = std::max<qint64>(1, deadline.remainingTime());
    CurlSmtpSession session;
    CurlRequestSetup& setup = session.setup;
    setup.url = smtp_url(envelope.address, security, ehlo);
    setup.protocols = protocol_for(security);
    setup.time_limit_ms = static_cast<long>(left);
    setup.connect_limit_ms = static_cast<long>(std::min(left, kConnectTimeoutMilliseconds));
    setup.reply_deadline = &deadline;
    if (!ehlo.pinned_address.isEmpty())
        session.resolve =
            ascii_host(envelope.address) + ":" + QByteArray::number(envelope.address.port) + ":" + ehlo.pinned_address;
    return session;
}

// What every session of one call shares.
struct Submission {
    const Envelope& envelope;
    const QByteArray& message;
    const EhloIdentity& ehlo;
    QByteArray user;
    QByteArray password;
    QByteArray authorities;  // empty: the system's alone
    const QDeadlineTimer& deadline;
};

// One SMTP session from connecting to QUIT.
Attempt send_once(const Submission& submission, Security security) {
    const Envelope& envelope = submission.envelope;
    const QDeadlineTimer& deadline = submission.deadline;
    if (deadline.hasExpired()) return {CURLE_OPERATION_TIMEDOUT, curl().describe(CURLE_OPERATION_TIMEDOUT), {}};
    CurlSmtpSession session = session_for(envelope, submission.ehlo, security, deadline);
    session.setup.ca_pem = submission.authorities;
    session.tls = tls_for(security);
    session.user = submission.user;
    session.password = submission.password;
    session.mail_from = angle_address(envelope.from);
    session.recipients = recipient_list(envelope.list);
    session.message = submission.message;

    const CurlSmtpOutcome outcome = curl().send(session);
    switch (outcome.setup_failure) {
    case CurlSetupFailure::NoMemory: return {outcome.result, QStringLiteral("out of memory"), {}};
    case CurlSetupFailure::NoHandle: return {outcome.result, QStringLiteral("curl could not start a session"), {}};
    case CurlSetupFailure::Refused: return {outcome.result, outcome.refused, {}};
    case CurlSetupFailure::None: break;
    }
    const CURLcode result = reason_for(outcome.result, deadline);
    if (result == CURLE_OK) return {};
    return {result, failure_text(result, outcome.error_detail, outcome.last_reply), outcome.last_reply};
}

// The certificate the server shows, learnt by a session that takes TLS without verifying it and
// ends there: after the greeting, EHLO and STARTTLS (or at once for TLS from the first byte),
// before any login or mail. The name is still checked; a certificate for another name comes
// back marked so. Null when the server could not be reached or showed none.
ServerCertificate learn_certificate(const Submission& submission, Security security) {
    if (submission.deadline.hasExpired()) return {};
    CurlSmtpSession session = session_for(submission.envelope, submission.ehlo, security, submission.deadline);
    session.setup.verify_peer = false;
    const CurlCertificateOutcome outcome = curl().server_certificate(session);
    if (!outcome.made) return {};
    if (outcome.result != CURLE_OK && outcome.result != CURLE_PEER_FAILED_VERIFICATION) return {};
    if (outcome.fields.isEmpty()) return {};
    ServerCertificate certificate = certificate_from_certinfo(outcome.fields);
    certificate.name_matches = outcome.result == CURLE_OK;
    return certificate;
}

// The server's words as the user may see them: one line of plain text, at most 200 characters.
QString shown_reply(const QByteArray& reply) {
    QString text = QString::fromUtf8(reply);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    text = text.simplified();
    constexpr qsizetype kMaxShown = 200;
    if (text.size() > kMaxShown) text.truncate(text.at(kMaxShown - 1).isHighSurrogate() ? kMaxShown - 1 : kMaxShown);
    return text;
}

// How the first session of a call meets TLS.
Security first_security(MailSecurity security) {
    switch (security) {
    case MailSecurity::StartTls: return Security::StartTlsRequired;
    case MailSecurity::Tls: return Security::Implicit;
    case MailSecurity::None: return Security::Plain;
    case MailSecurity::Auto: break;
    }
    return Security::StartTlsWhenOffered;
}

}  // namespace

MailResult send_mail(const QString& server, const QString& recipients, const QString& sender, const QString& subject,
                     const QString& body, const MailAccount& account, const SendMailOptions& options) {
    const QDeadlineTimer deadline(std::max<qint64>(1, options.time_limit.count() - kLastSliceMilliseconds));
    MailExtras extras = account.extras;
    if (!extras.user.isEmpty()) {
        // A password never travels in the clear.
        if (extras.security == MailSecurity::None)
            return {QStringLiteral("a user name is set: the password is never sent without TLS"), {}, {}};
        if (extras.security == MailSecurity::Auto) extras.security = MailSecurity::StartTls;
    }
    QString error;
    std::optional<Envelope> envelope = checked_envelope(server, recipients, sender, &error);
    if (!envelope) return {error, {}, {}};
    envelope->address.port = port_for(envelope->address, extras);
    if (curl_loader::service() == nullptr) return {QStringLiteral("curl could not be loaded: ") + curl_loader::load_error(), {}, {}};

    const std::optional<QByteArray> authorities = trusted_authorities(extras.ca_file, account.trusted_file, &error);
    if (!error.isEmpty()) return {error, {}, {}};
    const QString machine_name = options.machine_name.value_or(QSysInfo::machineHostName());
    const std::optional<EhloIdentity> ehlo =
        choose_ehlo_identity(machine_name, ascii_host(envelope->address), envelope->address.port, deadline, &error);
    if (!ehlo) return {error, {}, {}};

    const QByteArray message = message_text(*envelope, subject, body);
    const Submission submission{*envelope,
                                message,
                                *ehlo,
                                extras.user.toUtf8(),
                                account.password.toUtf8(),
                                authorities.value_or(QByteArray()),
                                deadline};
    const Security security = first_security(extras.security);
    Attempt attempt = send_once(submission, security);
    ServerCertificate unverified;
    if (options.learn_certificate && attempt.result == CURLE_PEER_FAILED_VERIFICATION)
        unverified = learn_certificate(submission, security);
    // With TLS taken as offered, a certificate that does not verify fails before the mail is
    // given: the mail then goes out in plain SMTP, as it would to a server that offers no
    // STARTTLS at all. Never with a user name: Auto then requires TLS.
    if (security == Security::StartTlsWhenOffered && attempt.result == CURLE_PEER_FAILED_VERIFICATION) {
        attempt = send_once(submission, Security::Plain);
    }
    return {attempt.failure, attempt.failure.isEmpty() ? QString() : shown_reply(attempt.last_reply), unverified};
}

QString SendMail(const QString& server, const QString& recipients, const QString& sender,
                 const QString& subject, const QString& body, const QString& extra,
                 const SendMailOptions& options) {
    (void)extra;
    return send_mail(server, recipients, sender, subject, body, MailAccount{}, options).failure;
}
