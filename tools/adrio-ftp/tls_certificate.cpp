/*
 * Remembers the certificate of a TLS server that failed verification, and builds the PEM text of
 * authorities to verify against. attach registers a hook with curl; when curl sets up an SSL_CTX,
 * the hook stores the capture's address in it and installs a verify callback. On a failed check
 * the callback goes from the store to the SSL, its context and back to the capture, which copies
 * the leaf's details. attach has to run before the transfer, since the host it stores decides
 * name_matches.
 */
#include "tls_certificate.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "core/small_file.h"

namespace {

constexpr qint64 kMaxCertificateFileBytes = 1024 * 1024;
constexpr qint64 kMaxSystemBundleBytes = 16 * 1024 * 1024;

// Where the capture of a connection is found from inside OpenSSL's verify callback.
int capture_index() {
    // Each call would hand out a new slot, so the static keeps one number for both storing and
    // looking up.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QString name_text(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE) < 0) return {};
    char* data = nullptr;
    // The bytes belong to the BIO, so they become a QString before it is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return ServerCertificate::plain_text(QString::fromUtf8(data, size));
}

QDateTime time_of(const ASN1_TIME* time) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    // struct tm counts years from 1900 and months from 0: 125 and 0 give January 2025.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

bool names_host(X509* leaf, const QByteArray& host) {
    // An address literal is matched against the IP entries, anything else as a DNS name.
    const int as_address = X509_check_ip_asc(leaf, host.constData(), 0);
    // -2 means the host did not parse as an address; an address that merely fails to match never
    // reaches the DNS check.
    if (as_address != -2) return as_address == 1;
    return X509_check_host(leaf, host.constData(), size_t(host.size()), 0, nullptr) == 1;
}

}  // namespace

void CertificateCapture::attach(CurlOptions& options, const QByteArray& host) {
    // "[::1]" becomes "::1", as the address check does not parse brackets.
    host_ = host.startsWith('[') && host.endsWith(']') ? host.mid(1, host.size() - 2) : host;
    options.set(CURLOPT_SSL_CTX_FUNCTION, &CertificateCapture::on_ssl_context).set(CURLOPT_SSL_CTX_DATA, this);
}

CURLcode CertificateCapture::on_ssl_context(CURL*, void* ssl_ctx, void* self) {
    auto* context = static_cast<SSL_CTX*>(ssl_ctx);
    SSL_CTX_set_ex_data(context, capture_index(), self);
    SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), &CertificateCapture::on_verify);
    return CURLE_OK;
}

int CertificateCapture::on_verify(int ok, X509_STORE_CTX* store) {
    if (ok) return ok;
    const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<CertificateCapture*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), capture_index())) : nullptr;
    // The callback can run for several errors in one chain; the first failure is kept. The store's
    // certificate is the leaf, even when an issuer is at fault.
    if (self != nullptr && self->certificate_.is_null()) self->keep(X509_STORE_CTX_get0_cert(store));
    return ok;
}

void CertificateCapture::keep(X509* leaf) {
    if (leaf == nullptr) return;
    const int size = i2d_X509(leaf, nullptr);
    if (size <= 0) return;
    QByteArray der(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(leaf, &out) != size) return;
    certificate_.der = der;
    certificate_.subject = name_text(X509_get_subject_name(leaf));
    certificate_.issuer = name_text(X509_get_issuer_name(leaf));
    certificate_.not_before = time_of(X509_get0_notBefore(leaf));
    certificate_.not_after = time_of(X509_get0_notAfter(leaf));
    certificate_.name_matches = names_host(leaf, host_);
}

QByteArray trusted_authorities(const QString& ca_file, const QString& trusted_file, QString* error) {
    QByteArray bundle;
    if (CURL* probe = curl_easy_init()) {
        const char* system_bundle = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle != nullptr)
            bundle = read_small_regular_file(QFile::decodeName(system_bundle), kMaxSystemBundleBytes).value_or(QByteArray());
        curl_easy_cleanup(probe);
    }
    if (!ca_file.isEmpty()) {
        const std::optional<QByteArray> own = read_small_regular_file(ca_file, kMaxCertificateFileBytes);
        if (!own) {
            *error = QStringLiteral("証明書ファイルを読めません: ") + ca_file;
            return {};
        }
        // The newline keeps an END line and the next BEGIN line apart when a file lacks a final
        // line break.
        bundle += '\n' + *own;
    }
    if (!trusted_file.isEmpty())
        bundle += '\n' + read_small_regular_file(trusted_file, kMaxCertificateFileBytes).value_or(QByteArray());
    // With nothing to add the result is still a newline, so an empty return means only the error
    // above.
    return bundle + '\n';
}
