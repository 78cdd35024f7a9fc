#include "notify/mail_component.h"

#include <curl/curl.h>

#include <cstring>

bool protocols_include_smtp(const char* const* protocols) {
    if (protocols == nullptr) return false;
    for (; *protocols != nullptr; ++protocols) {
        if (std::strcmp(*protocols, "smtp") == 0) return true;
    }
    return false;
}

bool mail_component_can_start() {
    // Initialised once for the life of the program, as the component itself does.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && protocols_include_smtp(info->protocols);
}
