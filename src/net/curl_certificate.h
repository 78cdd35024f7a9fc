#pragma once

#include <QByteArray>
#include <QList>

#include "core/server_certificate.h"

// The first certificate of what libcurl's certificate information lists ("Subject:...",
// "Issuer:...", "Start date:...", "Expire date:...", "Cert:-----BEGIN..."); null when it has no
// certificate in PEM.
ServerCertificate certificate_from_certinfo(const QList<QByteArray>& fields);
