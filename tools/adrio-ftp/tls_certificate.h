#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include "core/server_certificate.h"
#include "net/curl/curl_options.h"

// Keeps the certificate a TLS server showed when it did not verify, so that the program can
// offer to trust it. Verification itself is left as curl sets it up: a certificate that does
// not verify still ends the handshake.
class CertificateCapture {
public:
    // For every connection of the session: `host` is the name the session connects to.
    void attach(CurlOptions& options, const QByteArray& host);
    // Null while every certificate seen has verified.
    const ServerCertificate& certificate() const { return certificate_; }

private:
    static CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* self);
    static int on_verify(int ok, struct x509_store_ctx_st* store);
    void keep(struct x509_st* leaf);

    QByteArray host_;
    ServerCertificate certificate_;
};

// The authorities a TLS session trusts, as one PEM text: the system's, the server's own
// certificate file and the certificates the user has trusted. The first two are required
// (empty `ca_file`: none), the last is skipped when missing. Empty, with `error` set, when the
// certificate file cannot be read.
QByteArray trusted_authorities(const QString& ca_file, const QString& trusted_file, QString* error);
