#include "notify/mail_component.h"

#include <cstring>

#include "net/curl_library.h"

bool protocols_include_smtp(const char* const* protocols) {
    if (protocols == nullptr) return false;
    for (; *protocols != nullptr; ++protocols) {
        if (std::strcmp(*protocols, "smtp") == 0) return true;
    }
    return false;
}

bool mail_component_can_start() {
    const CurlLibrary* curl = CurlLibrary::get();
    if (curl == nullptr) return false;
    const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
    return info != nullptr && protocols_include_smtp(info->protocols);
}
