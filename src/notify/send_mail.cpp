#include "notify/send_mail.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QUrl>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/upload_buffer.h"
#include "notify/curl_library.h"
#include "notify/ehlo_name.h"
#include "notify/mail_message.h"
#include "notify/mail_recipients.h"

namespace {

constexpr qint64 kConnectTimeoutMilliseconds = 10000;
// libcurl waits for some replies in slices of up to a second and asks the progress callback
// after each one: the last slice must still end within the caller's limit.
constexpr qint64 kLastSliceMilliseconds = 1000;
constexpr int kDefaultSmtpPort = 25;
// However many lines a reply has, this much of it is kept.
constexpr qsizetype kMaxReplyBytes = 4096;

struct ServerAddress {
    QString host;
    int port = kDefaultSmtpPort;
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

// The server's latest reply, all lines of a multi-line one joined by " / ".
struct ServerReply {
    QByteArray text;
    bool complete = true;
};

int record_reply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) {
        return 0;
    }
    auto* reply = static_cast<ServerReply*>(user);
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

QByteArray smtp_url(const ServerAddress& address, const EhloIdentity& ehlo) {
    const QByteArray host = ascii_host(address);
    const QByteArray authority = host.contains(':') ? "[" + host + "]" : host;
    // The URL's path is the name curl gives in EHLO.
    return "smtp://" + authority + ":" + QByteArray::number(address.port) + "/" + QUrl::toPercentEncoding(ehlo.name);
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

enum class Security { PreferTls, Plain };

struct Attempt {
    CURLcode result = CURLE_OK;
    QString failure;  // empty when the server accepted the mail
};

void set_security(CURL* handle, Security security, const QByteArray& ca_file) {
    curl().easy_setopt(handle, CURLOPT_USE_SSL,
                       static_cast<long>(security == Security::PreferTls ? CURLUSESSL_TRY : CURLUSESSL_NONE));
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty()) {
        curl().easy_setopt(handle, CURLOPT_CAINFO, ca_file.constData());
    }
}

// libcurl waits for the reply to the final "." with no time-out of its own; it calls this at
// least once a second meanwhile, and at every other step.
int stop_at_deadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

void set_time_limits(CURL* handle, const QDeadlineTimer& deadline) {
    const qint64 left = std::max<qint64>(1, deadline.remainingTime());
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(left, kConnectTimeoutMilliseconds)));
    curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl().easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((left + 999) / 1000));
    curl().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_at_deadline);
    curl().easy_setopt(handle, CURLOPT_XFERINFODATA, &deadline);
}

// What the session's callbacks write into; it outlives the session, whose QUIT comes at cleanup.
struct SessionRecord {
    ServerReply last_reply;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

// One SMTP session from connecting to QUIT.
Attempt send_once(const Envelope& envelope, const QByteArray& message, Security security, const EhloIdentity& ehlo,
                  const SendMailOptions& options, const QDeadlineTimer& deadline) {
    if (deadline.hasExpired()) return {CURLE_OPERATION_TIMEDOUT, QString::fromUtf8(curl().easy_strerror(CURLE_OPERATION_TIMEDOUT))};
    SessionRecord record;
    std::optional<RecipientList> rcpt = recipient_list(envelope.list);
    if (!rcpt) return {CURLE_OUT_OF_MEMORY, QStringLiteral("out of memory")};
    RecipientList pinned;
    if (!ehlo.pinned_address.isEmpty()) {
        const QByteArray entry = ascii_host(envelope.address) + ":" + QByteArray::number(envelope.address.port) + ":" +
                                 ehlo.pinned_address;
        pinned.reset(curl().slist_append(nullptr, entry.constData()));
        if (!pinned) return {CURLE_OUT_OF_MEMORY, QStringLiteral("out of memory")};
    }
    std::unique_ptr<CURL, EasyDeleter> session(curl().easy_init());
    if (!session) return {CURLE_FAILED_INIT, QStringLiteral("curl could not start a session")};

    const QByteArray url = smtp_url(envelope.address, ehlo);
    const QByteArray mail_from = angle_address(envelope.from);
    UploadBuffer source{message, 0};
    ServerReply& last_reply = record.last_reply;
    char* error_buffer = record.error_buffer;

    CURL* handle = session.get();
    curl().easy_setopt(handle, CURLOPT_URL, url.constData());
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
    if (pinned) curl().easy_setopt(handle, CURLOPT_RESOLVE, pinned.get());
    set_security(handle, security, options.ca_file.toLocal8Bit());
    set_time_limits(handle, deadline);
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Closed at once, QUIT included, under this session's limits; a connection left to curl's
    // cache would say QUIT at cleanup without them.
    curl().easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl().easy_setopt(handle, CURLOPT_MAIL_FROM, mail_from.constData());
    curl().easy_setopt(handle, CURLOPT_MAIL_RCPT, rcpt->get());
    curl().easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl().easy_setopt(handle, CURLOPT_READFUNCTION, &UploadBuffer::read);
    curl().easy_setopt(handle, CURLOPT_READDATA, &source);
    curl().easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.data.size()));
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl().easy_setopt(handle, CURLOPT_DEBUGFUNCTION, record_reply);
    curl().easy_setopt(handle, CURLOPT_DEBUGDATA, &last_reply);
    curl().easy_setopt(handle, CURLOPT_VERBOSE, 1L);

    const CURLcode result = reason_for(curl().easy_perform(handle), deadline);
    session.reset();
    if (result == CURLE_OK) return {};
    return {result, failure_text(result, error_buffer, last_reply)};
}

}  // namespace

QString SendMail(const QString& server, const QString& recipients, const QString& sender,
                 const QString& subject, const QString& body, const QString& extra,
                 const SendMailOptions& options) {
    (void)extra;
    QString error;
    const std::optional<Envelope> envelope = checked_envelope(server, recipients, sender, &error);
    if (!envelope) return error;
    const QDeadlineTimer deadline(std::max<qint64>(1, options.time_limit.count() - kLastSliceMilliseconds));
    if (CurlLibrary::get() == nullptr) return QStringLiteral("curl could not be loaded: ") + CurlLibrary::load_error();
    const QString machine_name = options.machine_name.value_or(QSysInfo::machineHostName());
    const std::optional<EhloIdentity> ehlo =
        choose_ehlo_identity(machine_name, ascii_host(envelope->address), envelope->address.port, deadline, &error);
    if (!ehlo) return error;
    const QByteArray message = message_text(*envelope, subject, body);
    Attempt attempt = send_once(*envelope, message, Security::PreferTls, *ehlo, options, deadline);
    // A certificate that does not verify fails before the mail is given: the mail then goes
    // out in plain SMTP, as it would to a server that offers no STARTTLS at all.
    if (attempt.result == CURLE_PEER_FAILED_VERIFICATION) {
        attempt = send_once(*envelope, message, Security::Plain, *ehlo, options, deadline);
    }
    return attempt.failure;
}
