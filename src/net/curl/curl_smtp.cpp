/*
 * Sends one mail over SMTP with libcurl, or only connects to a server to read its certificate.
 * Both functions block, build their own easy handle and share set_up_session() for the limits, the
 * address and TLS. While send() runs, libcurl's debug callback feeds record_reply(), which keeps
 * the server's own words for the outcome beside libcurl's error code.
 */
#include "net/curl/curl_smtp.h"

#include "net/curl/curl_options.h"
#include "net/curl/upload_buffer.h"

namespace {

// However many lines a reply has, this much of it is kept.
constexpr qsizetype kMaxReplyBytes = 4096;

// The server's latest reply before QUIT, all lines of a multi-line one joined by " / ".
struct ServerReply {
    QByteArray text;
    bool complete = true;
    bool quitting = false;  // the reply to QUIT says nothing about the mail
};

// Of what is sent, only the QUIT command matters here; of what is received, only the reply lines.
// "250-SIZE" and then "250 HELP" are kept as "250-SIZE / 250 HELP", and the next reply clears
// both.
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
    // The separator may carry the text just past the bound: 4095 bytes become 4098, left() is
    // asked for -2 and gives nothing, and later lines add nothing either.
    reply->text.append(line.left(kMaxReplyBytes - reply->text.size()));
    // "NNN-text" is followed by more lines of the same reply, "NNN text" ends it.
    reply->complete = line.size() < 4 || line.at(3) != '-';
    return 0;
}

// WhenOffered goes on in clear if the server has no STARTTLS; Required makes the session fail
// then.
long use_ssl_for(CurlSmtpSession::Tls tls) {
    switch (tls) {
    case CurlSmtpSession::Tls::WhenOffered: return CURLUSESSL_TRY;
    case CurlSmtpSession::Tls::Required: return CURLUSESSL_ALL;
    case CurlSmtpSession::Tls::None: break;
    }
    return CURLUSESSL_NONE;
}

// What both kinds of session set: the common setup, the address to reach, TLS, and a connection
// closed at once, QUIT included, under this session's limits (one left to libcurl's cache would
// say QUIT at cleanup without them).
void set_up_session(CurlOptions& options, const CurlSmtpSession& session, const Slist& pinned, long use_ssl) {
    set_up_request(options, session.setup);
    // With nothing to pin the list is null, and libcurl looks the name up as usual.
    if (pinned) options.set(CURLOPT_RESOLVE, pinned.get());
    options.set(CURLOPT_USE_SSL, use_ssl).set(CURLOPT_FORBID_REUSE, 1L);
}

QList<QByteArray> pinned_lines(const CurlSmtpSession& session) {
    return session.resolve.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{session.resolve};
}

}  // namespace

namespace curl_smtp {

CurlSmtpOutcome send(const CurlSmtpSession& session) {
    CurlSmtpOutcome outcome;
    // libcurl keeps pointers to both lists without copying them. They are declared before the
    // handle so that they are freed after it.
    Slist recipients;
    Slist pinned;
    if (!make_slist(session.recipients, &recipients) || !make_slist(pinned_lines(session), &pinned)) {
        outcome.setup_failure = CurlSetupFailure::NoMemory;
        outcome.result = CURLE_OUT_OF_MEMORY;
        return outcome;
    }
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        outcome.setup_failure = CurlSetupFailure::NoHandle;
        outcome.result = CURLE_FAILED_INIT;
        return outcome;
    }
    UploadBuffer source{session.message, 0};
    ServerReply last_reply;
    char error_buffer[CURL_ERROR_SIZE] = {};

    CurlOptions options(handle.get());
    set_up_session(options, session, pinned, use_ssl_for(session.tls));
    if (!session.user.isEmpty()) {
        // Without a user no login is tried. With one, only these two mechanisms may be used,
        // whatever else the server offers.
        options.set(CURLOPT_USERNAME, session.user.constData())
            .set(CURLOPT_PASSWORD, session.password.constData())
            .set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    }
    options.set(CURLOPT_MAIL_FROM, session.mail_from.constData())
        .set(CURLOPT_MAIL_RCPT, recipients.get())
        .set(CURLOPT_UPLOAD, 1L)
        .set(CURLOPT_READFUNCTION, &UploadBuffer::read)
        .set(CURLOPT_READDATA, &source)
        .set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(session.message.size()))
        .set(CURLOPT_ERRORBUFFER, error_buffer)
        .set(CURLOPT_DEBUGFUNCTION, record_reply)
        .set(CURLOPT_DEBUGDATA, &last_reply)
        .set(CURLOPT_VERBOSE, 1L);
    if (!options.ok()) {
        outcome.setup_failure = CurlSetupFailure::Refused;
        outcome.result = options.result();
        outcome.refused = options.error();
        return outcome;
    }
    outcome.result = curl_easy_perform(handle.get());
    // The handle goes while error_buffer and last_reply, which it points to, still exist: declared
    // after it, they would otherwise be destroyed first.
    handle.reset();
    outcome.error_detail = QByteArray(error_buffer);
    outcome.last_reply = last_reply.text;
    return outcome;
}

// `made` stays false when the session could not be set up; once it is true, `result` tells how the
// connection went. No mail is sent, and TLS is required whatever session.tls says, as there is no
// certificate without it.
CurlCertificateOutcome server_certificate(const CurlSmtpSession& session) {
    CurlCertificateOutcome outcome;
    Slist pinned;
    if (!make_slist(pinned_lines(session), &pinned)) return outcome;
    EasyHandle handle(curl_easy_init());
    if (!handle) return outcome;
    CurlOptions options(handle.get());
    set_up_session(options, session, pinned, CURLUSESSL_ALL);
    options.set(CURLOPT_CERTINFO, 1L).set(CURLOPT_CONNECT_ONLY, 1L);
    if (!options.ok()) return outcome;
    outcome.made = true;
    outcome.result = curl_easy_perform(handle.get());
    curl_certinfo* chain = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CERTINFO, &chain) != CURLE_OK || chain == nullptr ||
        chain->num_of_certs < 1)
        return outcome;
    // Entry 0 is the server's own certificate, the issuers follow it. Its fields are "name:value"
    // strings in the handle's memory, so they are copied before the handle goes.
    for (const curl_slist* field = chain->certinfo[0]; field != nullptr; field = field->next)
        outcome.fields.append(QByteArray(field->data));
    return outcome;
}

}  // namespace curl_smtp
