#include "notify/send_mail.h"

#include <QDateTime>
#include <QSysInfo>
#include <QUrl>
#include <QStringList>

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "core/upload_buffer.h"
#include "notify/mail_message.h"
#include "notify/mail_recipients.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;
constexpr int kDefaultSmtpPort = 25;

void ensure_curl_initialised() {
    static const CURLcode init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init_result;
}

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
    } else {
        reply->text.append(" / ");
    }
    reply->text.append(line);
    // "NNN-text" is followed by more lines of the same reply, "NNN text" ends it.
    reply->complete = line.size() < 4 || line.at(3) != '-';
    return 0;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

QByteArray angle_address(const QString& address) {
    return "<" + address.toUtf8() + ">";
}

}  // namespace

QString SendMail(const QString& server, const QString& recipients, const QString& sender,
                 const QString& subject, const QString& body, const QString& extra,
                 const SendMailOptions& options) {
    (void)extra;

    const std::optional<ServerAddress> address = parse_server(server);
    if (!address) {
        return QStringLiteral("invalid SMTP server: \"%1\"").arg(server.simplified());
    }
    const QString from = sender.trimmed();
    if (!is_acceptable_mail_address(from)) {
        return QStringLiteral("invalid sender address");
    }
    const MailRecipients list = split_recipient_list(recipients);
    if (list.to.isEmpty()) {
        return QStringLiteral("no TO address");
    }
    for (const QString& recipient : list.to + list.bcc) {
        if (!is_acceptable_mail_address(recipient)) {
            return QStringLiteral("invalid recipient address: \"%1\"").arg(recipient.simplified());
        }
    }

    ensure_curl_initialised();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        return QStringLiteral("curl could not start a session");
    }

    std::unique_ptr<curl_slist, SlistDeleter> envelope;
    for (const QString& recipient : list.to + list.bcc) {
        curl_slist* appended = curl_slist_append(envelope.get(), angle_address(recipient).constData());
        if (!appended) {
            return QStringLiteral("out of memory");
        }
        envelope.release();
        envelope.reset(appended);
    }

    MailMessageFields fields;
    fields.from = from;
    fields.to = list.to;
    fields.subject = subject;
    fields.body = body;
    fields.date = QDateTime::currentDateTime();
    fields.message_id = make_message_id(from);
    UploadBuffer source{build_mail_message(fields), 0};

    const QString host = address->host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + address->host + QLatin1Char(']')
                             : address->host;
    // The URL's path is the name curl gives in EHLO.
    const QByteArray url = QStringLiteral("smtp://%1:%2/").arg(host).arg(address->port).toUtf8() +
                           QUrl::toPercentEncoding(QSysInfo::machineHostName());
    const QByteArray mail_from = angle_address(from);
    const QByteArray ca_file = options.ca_file.toLocal8Bit();
    ServerReply last_reply;
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.constData());
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, mail_from.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, envelope.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &UploadBuffer::read);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.data.size()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, record_reply);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &last_reply);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK) {
        return QString();
    }
    QString why = QString::fromUtf8(curl_easy_strerror(result));
    if (error_buffer[0] != '\0') {
        why += QStringLiteral(": ") + QString::fromUtf8(error_buffer).trimmed();
    }
    if (!last_reply.text.isEmpty()) {
        why += QStringLiteral(" (server: ") + QString::fromUtf8(last_reply.text) + QLatin1Char(')');
    }
    return why;
}
