#pragma once

#include <memory>

#include "net/curl_service.h"

// HTTP(S) requests on libcurl's easy interface (blocking) and on its multi interface (driven by
// the caller's event loop).
namespace curl_http {

CurlHttpReply perform(const CurlHttpRequest& request);
std::unique_ptr<CurlTransfer> start(const CurlHttpRequest& request, CurlTransfer::Driver& driver, CurlHttpReply* failure);

}  // namespace curl_http
