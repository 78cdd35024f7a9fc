#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl, loaded by name the first time a mail goes out and initialised once. A program that
// never sends a mail does not carry it, nor the TLS, HTTP/2, LDAP and SSH libraries it brings.
struct CurlLibrary {
    curl_version_info_data* (*version_info)(CURLversion);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);

    // The loaded library, or nullptr when it cannot be loaded or initialised; the reason is in
    // load_error(). Loaded at most once: the answer holds for the life of the program.
    static const CurlLibrary* get();
    static QString load_error();
};
