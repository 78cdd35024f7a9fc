#include "notify/send_mail.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/small_file.h"
#include "core/upload_buffer.h"
#include "net/curl_certificate.h"
#include "net/curl_library.h"
#include "net/curl_setup.h"
#include "notify/ehlo_name.h"
#include "notify/mail_message.h"
#include "notify/mail_recipients.h"

namespace {

constexpr qint64 kConnectTimeoutMilliseconds = 10000;
// libcurl waits for some replies in slices of up to a second and asks the progress callback
// after each one: the last slice must still end within the caller's limit.
constexpr qint64 kLastSliceMilliseconds = 1000;
// However many lines a reply has, this much of it is kept.
constexpr qsizetype kMaxReplyBytes = 4096;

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

// The server's latest reply before QUIT, all lines of a multi-line one joined by " / ".
struct ServerReply {
    QByteArray text;
    bool complete = true;
    bool quitting = false;  // the reply to QUIT says nothing about the mail
};

int record_reply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* reply = static_cast<ServerReply*>(user);
    if (type == CURLINFO_HEADER_OUT && QByteArray(data, static_cast<qsizetype>(size)).startsWith("QUIT")) {
        reply->quitting = true;
    }
    if (type != CURLINFO_HEADER_IN || reply->quitting) {
        return 0;
    }
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
    if (reply->complete) {
        reply->text.clear();
    } else if (reply->text.size() < kMaxReplyBytes) {
        reply->text.append(" / ");
    }
    reply->text.append(line.left(kMaxReplyBytes - reply->text.size()));
    // "NNN-text" is followed by more lines of the same reply, "NNN text" ends it.
    reply->complete = line.size() < 4 || line.at(3) != '-';
    return 0;
}

// SendMail has made sure it is loaded before anything below runs.
const CurlLibrary& curl() { return *CurlLibrary::get(); }

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
using RecipientList = std::unique_ptr<curl_slist, SlistDeleter>;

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

// The envelope recipients, TO and BCC alike; nothing when memory runs out.
std::optional<RecipientList> recipient_list(const MailRecipients& list) {
    RecipientList envelope;
    for (const QString& recipient : list.to + list.bcc) {
        curl_slist* appended = curl().slist_append(envelope.get(), angle_address(recipient).constData());
        if (!appended) return std::nullopt;
        envelope.release();
        envelope.reset(appended);
    }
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

QString failure_text(CURLcode result, const char* error_buffer, const ServerReply& last_reply) {
    QString why = QString::fromUtf8(curl().easy_strerror(result));
    if (error_buffer[0] != '\0') {
        why += QStringLiteral(": ") + QString::fromUtf8(error_buffer).trimmed();
    }
    if (!last_reply.text.isEmpty()) {
        why += QStringLiteral(" (server: ") + QString::fromUtf8(last_reply.text) + QLatin1Char(')');
    }
    return why;
}

struct Attempt {
    CURLcode result = CURLE_OK;
    QString failure;       // empty when the server accepted the mail
    QByteArray last_reply;  // as the server sent it
};

long use_ssl_for(Security security) {
    switch (security) {
    case Security::StartTlsWhenOffered: return CURLUSESSL_TRY;
    case Security::StartTlsRequired:
    case Security::Implicit: return CURLUSESSL_ALL;
    case Security::Plain: break;
    }
    return CURLUSESSL_NONE;
}

const char* protocol_for(Security security) { return security == Security::Implicit ? "smtps" : "smtp"; }

void set_login(CurlOptions& options, const QByteArray& user, const QByteArray& password) {
    if (user.isEmpty()) return;
    options.set(CURLOPT_USERNAME, user.constData())
        .set(CURLOPT_PASSWORD, password.constData())
        .set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
}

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
    std::unique_ptr<CURL, EasyDeleter> probe(curl().easy_init());
    const char* system_bundle = nullptr;
    if (probe && curl().easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
        bundle = read_small_regular_file(QFile::decodeName(system_bundle), kMaxSystemBundleBytes).value_or(QByteArray());
    }
    return bundle + "\n" + own;
}

// libcurl waits for the reply to the final "." with no time-out of its own; it calls this at
// least once a second meanwhile, and at every other step.
int stop_at_deadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

// What a session's setup takes from the call: its URL, its protocol and the time still left.
CurlRequestSetup session_setup(const QByteArray& url, Security security, const QDeadlineTimer& deadline) {
    const qint64 left = std::max<qint64>(1, deadline.remainingTime());
    CurlRequestSetup setup;
    setup.url = url;
    setup.protocols = protocol_for(security);
    setup.time_limit_ms = static_cast<long>(left);
    setup.connect_limit_ms = static_cast<long>(std::min(left, kConnectTimeoutMilliseconds));
    return setup;
}

// What libcurl's own time-outs leave open: the wait for a reply, and the final ".".
void bound_replies(CurlOptions& options, const QDeadlineTimer& deadline) {
    const qint64 left = std::max<qint64>(1, deadline.remainingTime());
    options.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((left + 999) / 1000))
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, stop_at_deadline)
        .set(CURLOPT_XFERINFODATA, &deadline);
}

// What the session's callbacks write into; it outlives the session.
struct SessionRecord {
    ServerReply last_reply;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

// What every session of one call shares.
struct Submission {
    const Envelope& envelope;
    const QByteArray& message;
    const EhloIdentity& ehlo;
    QByteArray user;
    QByteArray password;
    const curl_blob* authorities;  // nullptr: the system's alone
    const QDeadlineTimer& deadline;
};

// The address EHLO was chosen for, as curl's resolve entry, so that the session reaches the
// same one; an empty list when there is none to keep, nothing when memory runs out.
std::optional<RecipientList> pinned_address(const Envelope& envelope, const EhloIdentity& ehlo) {
    RecipientList pinned;
    if (ehlo.pinned_address.isEmpty()) return pinned;
    const QByteArray entry =
        ascii_host(envelope.address) + ":" + QByteArray::number(envelope.address.port) + ":" + ehlo.pinned_address;
    pinned.reset(curl().slist_append(nullptr, entry.constData()));
    if (!pinned) return std::nullopt;
    return pinned;
}

// One SMTP session from connecting to QUIT.
Attempt send_once(const Submission& submission, Security security) {
    const Envelope& envelope = submission.envelope;
    const QByteArray& message = submission.message;
    const EhloIdentity& ehlo = submission.ehlo;
    const QDeadlineTimer& deadline = submission.deadline;
    if (deadline.hasExpired()) return {CURLE_OPERATION_TIMEDOUT, QString::fromUtf8(curl().easy_strerror(CURLE_OPERATION_TIMEDOUT)), {}};
    SessionRecord record;
    std::optional<RecipientList> rcpt = recipient_list(envelope.list);
    if (!rcpt) return {CURLE_OUT_OF_MEMORY, QStringLiteral("out of memory"), {}};
    std::optional<RecipientList> pinned = pinned_address(envelope, ehlo);
    if (!pinned) return {CURLE_OUT_OF_MEMORY, QStringLiteral("out of memory"), {}};
    std::unique_ptr<CURL, EasyDeleter> session(curl().easy_init());
    if (!session) return {CURLE_FAILED_INIT, QStringLiteral("curl could not start a session"), {}};

    const QByteArray url = smtp_url(envelope.address, security, ehlo);
    const QByteArray mail_from = angle_address(envelope.from);
    UploadBuffer source{message, 0};
    ServerReply& last_reply = record.last_reply;
    char* error_buffer = record.error_buffer;

    CURL* handle = session.get();
    CurlRequestSetup setup = session_setup(url, security, deadline);
    setup.ca_blob = submission.authorities;
    CurlOptions options(curl(), handle);
    set_up_request(options, setup);
    if (*pinned) options.set(CURLOPT_RESOLVE, pinned->get());
    options.set(CURLOPT_USE_SSL, use_ssl_for(security));
    set_login(options, submission.user, submission.password);
    bound_replies(options, deadline);
    // Closed at once, QUIT included, under this session's limits; a connection left to curl's
    // cache would say QUIT at cleanup without them.
    options.set(CURLOPT_FORBID_REUSE, 1L)
        .set(CURLOPT_MAIL_FROM, mail_from.constData())
        .set(CURLOPT_MAIL_RCPT, rcpt->get())
        .set(CURLOPT_UPLOAD, 1L)
        .set(CURLOPT_READFUNCTION, &UploadBuffer::read)
        .set(CURLOPT_READDATA, &source)
        .set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.data.size()))
        .set(CURLOPT_ERRORBUFFER, error_buffer)
        .set(CURLOPT_DEBUGFUNCTION, record_reply)
        .set(CURLOPT_DEBUGDATA, &last_reply)
        .set(CURLOPT_VERBOSE, 1L);
    if (!options.ok()) return {options.result(), options.error(), {}};

    const CURLcode result = reason_for(curl().easy_perform(handle), deadline);
    session.reset();
    if (result == CURLE_OK) return {};
    return {result, failure_text(result, error_buffer, last_reply), last_reply.text};
}

// The certificate the server shows, learnt by a session that takes TLS without verifying it and
// ends there: after the greeting, EHLO and STARTTLS (or at once for TLS from the first byte),
// before any login or mail. The name is still checked; a certificate for another name comes
// back marked so. Null when the server could not be reached or showed none.
ServerCertificate learn_certificate(const Submission& submission, Security security) {
    const Envelope& envelope = submission.envelope;
    if (submission.deadline.hasExpired()) return {};
    std::optional<RecipientList> pinned = pinned_address(envelope, submission.ehlo);
    if (!pinned) return {};
    std::unique_ptr<CURL, EasyDeleter> session(curl().easy_init());
    if (!session) return {};
    CURL* handle = session.get();
    const QByteArray url = smtp_url(envelope.address, security, submission.ehlo);
    CurlRequestSetup setup = session_setup(url, security, submission.deadline);
    setup.verify_peer = false;
    CurlOptions options(curl(), handle);
    set_up_request(options, setup);
    if (*pinned) options.set(CURLOPT_RESOLVE, pinned->get());
    options.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL))
        .set(CURLOPT_CERTINFO, 1L)
        .set(CURLOPT_CONNECT_ONLY, 1L);
    bound_replies(options, submission.deadline);
    options.set(CURLOPT_FORBID_REUSE, 1L);
    if (!options.ok()) return {};

    const CURLcode result = curl().easy_perform(handle);
    if (result != CURLE_OK && result != CURLE_PEER_FAILED_VERIFICATION) return {};
    curl_certinfo* chain = nullptr;
    if (curl().easy_getinfo(handle, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain || chain->num_of_certs < 1)
        return {};
    ServerCertificate certificate = certificate_from_certinfo(chain->certinfo[0]);
    certificate.name_matches = result == CURLE_OK;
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
    if (CurlLibrary::get() == nullptr) return {QStringLiteral("curl could not be loaded: ") + CurlLibrary::load_error(), {}, {}};

    const std::optional<QByteArray> authorities = trusted_authorities(extras.ca_file, account.trusted_file, &error);
    if (!error.isEmpty()) return {error, {}, {}};
    curl_blob authorities_blob{};
    if (authorities) {
        authorities_blob.data = const_cast<char*>(authorities->constData());
        authorities_blob.len = static_cast<size_t>(authorities->size());
        authorities_blob.flags = CURL_BLOB_NOCOPY;
    }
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
                                authorities ? &authorities_blob : nullptr,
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
