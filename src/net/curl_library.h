#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl, loaded by name the first time a mail goes out or an HTTPS service is asked, and
// initialised once. A program that does neither does not carry it, nor the TLS, HTTP/2, LDAP
// and SSH libraries it brings.
struct CurlLibrary {
    curl_version_info_data* (*version_info)(CURLversion);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_socket_action)(CURLM*, curl_socket_t, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);

    // The loaded library, or nullptr when it cannot be loaded or initialised; the reason is in
    // load_error(). Loaded at most once: the answer holds for the life of the program.
    static const CurlLibrary* get();
    static QString load_error();
};
