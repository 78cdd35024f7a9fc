/*
 * Opens libcurl at run time, fills a table of its functions and initialises it, all on the first
 * call of get() or load_error(). Both read the same stored result, so a failure is remembered and
 * not tried again.
 */
#include "net/curl_library.h"

#include "core/library_symbols.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
    CurlLibrary library{};
    bool ok = false;
    QString error;
};

using library_symbols::resolve;

bool resolve_all(void* handle, CurlLibrary& l) {
    // Stops at the first function not found, which leaves the rest of the table null; the table
    // may be used only when this returns true.
    return resolve(handle, "curl_version_info", l.version_info) && resolve(handle, "curl_easy_init", l.easy_init) &&
           resolve(handle, "curl_easy_setopt", l.easy_setopt) && resolve(handle, "curl_easy_perform", l.easy_perform) &&
           resolve(handle, "curl_easy_getinfo", l.easy_getinfo) &&
           resolve(handle, "curl_easy_cleanup", l.easy_cleanup) &&
           resolve(handle, "curl_easy_strerror", l.easy_strerror) &&
           resolve(handle, "curl_slist_append", l.slist_append) &&
           resolve(handle, "curl_slist_free_all", l.slist_free_all) &&
           resolve(handle, "curl_multi_init", l.multi_init) &&
           resolve(handle, "curl_multi_cleanup", l.multi_cleanup) &&
           resolve(handle, "curl_multi_setopt", l.multi_setopt) &&
           resolve(handle, "curl_multi_add_handle", l.multi_add_handle) &&
           resolve(handle, "curl_multi_remove_handle", l.multi_remove_handle) &&
           resolve(handle, "curl_multi_socket_action", l.multi_socket_action) &&
           resolve(handle, "curl_multi_info_read", l.multi_info_read);
}

Loaded load() {
    Loaded loaded;
    // Kept for the life of the program: the TLS libraries it brings do not like to be unloaded.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror() is read at once, since a later dl call would replace its text.
        loaded.error = QString::fromLocal8Bit(::dlerror());
        return loaded;
    }
    // Stays out of CurlLibrary because it is called just once, here, before get() can hand out the
    // table.
    CURLcode (*global_init)(long) = nullptr;
    if (!resolve_all(handle, loaded.library) || !resolve(handle, "curl_global_init", global_init)) {
        loaded.error = QStringLiteral("%1 lacks a function the program needs").arg(QLatin1String(kLibraryName));
        return loaded;
    }
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.error = QStringLiteral("%1 could not be initialised").arg(QLatin1String(kLibraryName));
        return loaded;
    }
    // Set last, so that each early return above leaves it false, with the reason in error.
    loaded.ok = true;
    return loaded;
}

const Loaded& loaded() {
    // Initialising a local static is thread-safe: threads that ask at the same time wait for one
    // load.
    static const Loaded once = load();
    return once;
}

}  // namespace

// The pointer leads into that static, so callers neither free it nor outlive it.
const CurlLibrary* CurlLibrary::get() { return loaded().ok ? &loaded().library : nullptr; }

QString CurlLibrary::load_error() { return loaded().error; }
