#include "net/curl/curl_options.h"

#include <algorithm>

QString CurlOptions::error() const {
    if (result_ == CURLE_OK) return {};
    return QStringLiteral("libcurl refused option %1: %2").arg(int(refused_)).arg(QString::fromUtf8(curl_easy_strerror(result_)));
}

namespace {

long ip_resolve(CurlFamily family) {
    switch (family) {
    case CurlFamily::V4: return CURL_IPRESOLVE_V4;
    case CurlFamily::V6: return CURL_IPRESOLVE_V6;
    case CurlFamily::Any: break;
    }
    return CURL_IPRESOLVE_WHATEVER;
}

// libcurl asks this at every step, the name lookup and every wait for a reply included, and at
// least once a second; `setup` is the request's CurlRequestSetup.
int abort_when_due(void* setup, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const CurlRequestSetup*>(setup);
    if (request->stop != nullptr && request->stop->load()) return 1;
    if (request->reply_deadline != nullptr && request->reply_deadline->hasExpired()) return 1;
    return 0;
}

}  // namespace

void set_up_request(CurlOptions& options, const CurlRequestSetup& setup) {
    options.set(CURLOPT_URL, setup.url.constData()).set(CURLOPT_PROTOCOLS_STR, setup.protocols.constData());
    if (!setup.redirect_protocols.isEmpty()) options.set(CURLOPT_REDIR_PROTOCOLS_STR, setup.redirect_protocols.constData());
    options.set(CURLOPT_TIMEOUT_MS, setup.time_limit_ms)
        .set(CURLOPT_CONNECTTIMEOUT_MS, setup.connect_limit_ms)
        .set(CURLOPT_NOSIGNAL, 1L)
        // A name lookup still under way at a time limit is left to end on its own: without this
        // the request would wait for it, as long as the resolver's own time-outs last.
        .set(CURLOPT_QUICK_EXIT, 1L);
    if (setup.proxy == CurlProxy::None) options.set(CURLOPT_PROXY, "");
    if (setup.family != CurlFamily::Any) options.set(CURLOPT_IPRESOLVE, ip_resolve(setup.family));
    options.set(CURLOPT_SSL_VERIFYPEER, setup.verify_peer ? 1L : 0L).set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!setup.ca_file.isEmpty()) options.set(CURLOPT_CAINFO, setup.ca_file.constData());
    if (!setup.ca_pem.isEmpty()) {
        curl_blob blob{const_cast<char*>(setup.ca_pem.constData()), static_cast<size_t>(setup.ca_pem.size()),
                       CURL_BLOB_COPY};
        options.set(CURLOPT_CAINFO_BLOB, &blob);
        if (setup.ca_pem_alone) options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (setup.reply_deadline != nullptr) {
        // Some protocols wait for a reply with no time-out of their own (SMTP's for the final ".").
        const qint64 left = std::max<qint64>(1, setup.reply_deadline->remainingTime());
        options.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((left + 999) / 1000));
    }
    if (setup.stop != nullptr || setup.reply_deadline != nullptr) {
        options.set(CURLOPT_NOPROGRESS, 0L)
            .set(CURLOPT_XFERINFOFUNCTION, &abort_when_due)
            .set(CURLOPT_XFERINFODATA, const_cast<CurlRequestSetup*>(&setup));
    }
}

bool make_slist(const QList<QByteArray>& lines, Slist* list) {
    list->reset();
    for (const QByteArray& line : lines) {
        curl_slist* appended = curl_slist_append(list->get(), line.constData());
        if (appended == nullptr) return false;
        (void)list->release();
        list->reset(appended);
    }
    return true;
}

size_t BoundedBody::write(char* bytes, size_t size, size_t count, void* user) {
    auto* body = static_cast<BoundedBody*>(user);
    const qsizetype n = static_cast<qsizetype>(size * count);
    const qsizetype room = body->limit - body->data.size();
    if (n > room) {
        body->data.append(bytes, room);
        body->cut = true;
        return 0;
    }
    body->data.append(bytes, n);
    return static_cast<size_t>(n);
}
