/*
 * Checks the loaded curl for SMTP support by walking its protocol list.
 */
#include "notify/mail_component.h"

#include <cstring>

#include "net/curl_loader.h"

bool protocols_include_smtp(const char* const* protocols) {
    if (protocols == nullptr) return false;
    // The list has no length; the walk relies on its terminating null.
    for (; *protocols != nullptr; ++protocols) {
        if (std::strcmp(*protocols, "smtp") == 0) return true;
    }
    return false;
}

bool mail_component_can_start() {
    const CurlService* curl = curl_loader::service();
    return curl != nullptr && protocols_include_smtp(curl->protocols());
}
