#pragma once

#include "net/curl_service.h"

// SMTP sessions on libcurl's easy interface, blocking.
namespace curl_smtp {

CurlSmtpOutcome send(const CurlSmtpSession& session);
CurlCertificateOutcome server_certificate(const CurlSmtpSession& session);

}  // namespace curl_smtp
