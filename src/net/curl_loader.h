#pragma once

#include <QString>

#include "net/curl_service.h"

// The libcurl plugin, `plugins/adrio-curl.so` below the program folder, loaded by the first
// request that needs it and kept for the life of the program: the TLS libraries libcurl brings
// do not like to be unloaded.
namespace curl_loader {

// The plugin's service, or nullptr when it cannot be loaded; the answer holds for the life of
// the program. Safe to call from any thread once a QCoreApplication exists.
CurlService* service();
// Why service() gave nullptr: what the plugin or libcurl lacks, by name.
QString load_error();

}  // namespace curl_loader
