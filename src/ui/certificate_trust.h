#pragma once

#include <QDateTime>
#include <QString>

struct AppContext;
struct ServerCertificate;
class Platform;
class QWidget;

// The test buttons' offer to trust a server certificate that did not verify.
namespace certificate_trust {

// Why trusting the certificate would not make it acceptable (it names another host, or `now`
// lies outside its validity); empty when it would.
QString why_not(const ServerCertificate& certificate, const QDateTime& now);

// Its subject, issuer, validity and SHA256 fingerprint, one a line (CR between them).
QString details(const ServerCertificate& certificate);

// Asks whether to trust exactly this certificate; a yes adds it to the data folder's trusted
// certificates. True when it was added; a failure to add it is shown in a box of its own.
bool ask(Platform& platform, QWidget* parent, const AppContext& ctx, const ServerCertificate& certificate);

// What the failure box adds for a certificate that cannot be trusted: a blank line, why, and
// the certificate; empty when there is no certificate or it could have been trusted.
QString refusal(const ServerCertificate& certificate, const QDateTime& now);

}  // namespace certificate_trust
