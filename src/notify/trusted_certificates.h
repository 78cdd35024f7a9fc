#pragma once

#include <QString>

struct AppContext;
struct ServerCertificate;

// The certificates the user has chosen to trust for the mail and the upload, beside the
// system's authorities and each page's own certificate file: "trusted.pem" in the data folder,
// owner-only. Each one is trusted as it is, and only for the names it was made out for.
inline const QString kTrustedCertificatesName = QStringLiteral("trusted.pem");

QString trusted_certificates_path(const AppContext& ctx);

// Adds the certificate to trusted.pem, keeping what the file holds. Empty on success,
// otherwise what failed; the old file stays as it was.
QString trust_certificate(const AppContext& ctx, const ServerCertificate& certificate);
