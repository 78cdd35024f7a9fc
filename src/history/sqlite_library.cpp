#include "history/sqlite_library.h"

#include "core/library_symbols.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr const char* kLibraryName = "libsqlite3.so.0";

using library_symbols::resolve;

bool resolve_all(void* handle, SqliteLibrary& l) {
    return resolve(handle, "sqlite3_open_v2", l.open_v2) && resolve(handle, "sqlite3_close_v2", l.close_v2) &&
           resolve(handle, "sqlite3_db_config", l.db_config) &&
           resolve(handle, "sqlite3_busy_timeout", l.busy_timeout) &&
           resolve(handle, "sqlite3_extended_result_codes", l.extended_result_codes) &&
           resolve(handle, "sqlite3_exec", l.exec) && resolve(handle, "sqlite3_free", l.free) &&
           resolve(handle, "sqlite3_errmsg", l.errmsg) && resolve(handle, "sqlite3_errstr", l.errstr) &&
           resolve(handle, "sqlite3_extended_errcode", l.extended_errcode) &&
           resolve(handle, "sqlite3_prepare_v2", l.prepare_v2) && resolve(handle, "sqlite3_prepare_v3", l.prepare_v3) &&
           resolve(handle, "sqlite3_finalize", l.finalize) && resolve(handle, "sqlite3_reset", l.reset) &&
           resolve(handle, "sqlite3_clear_bindings", l.clear_bindings) && resolve(handle, "sqlite3_step", l.step) &&
           resolve(handle, "sqlite3_bind_int64", l.bind_int64) && resolve(handle, "sqlite3_bind_text", l.bind_text) &&
           resolve(handle, "sqlite3_column_int64", l.column_int64) &&
           resolve(handle, "sqlite3_column_text", l.column_text) &&
           resolve(handle, "sqlite3_column_bytes", l.column_bytes) &&
           resolve(handle, "sqlite3_column_type", l.column_type) &&
           resolve(handle, "sqlite3_last_insert_rowid", l.last_insert_rowid) &&
           resolve(handle, "sqlite3_changes64", l.changes64);
}

// The loaded library and its handle.
struct Loaded {
    SqliteLibrary library{};
    void* handle = nullptr;
    int (*shutdown)() = nullptr;
};

std::mutex& guard() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<const SqliteLibrary>& current() {
    static std::weak_ptr<const SqliteLibrary> library;
    return library;
}

SqliteLibrary::Source& source() {
    static SqliteLibrary::Source other = nullptr;
    return other;
}

}  // namespace

void SqliteLibrary::use_source(Source other) { source() = other == &SqliteLibrary::acquire ? nullptr : other; }

std::shared_ptr<const SqliteLibrary> SqliteLibrary::acquire(QString* error) {
    if (source() != nullptr) return source()(error);
    const std::lock_guard<std::mutex> lock(guard());
    if (auto held = current().lock()) return held;
    auto loaded = std::make_shared<Loaded>();
    loaded->handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (loaded->handle == nullptr) {
        if (error) *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    if (!resolve_all(loaded->handle, loaded->library) || !resolve(loaded->handle, "sqlite3_shutdown", loaded->shutdown)) {
        ::dlclose(loaded->handle);
        if (error) *error = QStringLiteral("%1 lacks a function the program needs").arg(QLatin1String(kLibraryName));
        return nullptr;
    }
    // The holders see the function table; the handle goes with the last of them, on whichever
    // thread that is, under the lock, so that a holder that came meanwhile (and loaded the
    // library again) never finds it shut down.
    std::shared_ptr<const SqliteLibrary> library(&loaded->library, [loaded](const SqliteLibrary*) {
        const std::lock_guard<std::mutex> unload_lock(guard());
        // Frees what SQLite keeps for itself between connections; every connection is closed
        // by now, as each holds a reference. Letting go of the expired reference frees the
        // holder's own memory with the last holder, on its thread, rather than at the next load.
        if (current().expired()) {
            loaded->shutdown();
            current().reset();
        }
        ::dlclose(loaded->handle);
    });
    current() = library;
    return library;
}

bool SqliteLibrary::loaded() {
    const std::lock_guard<std::mutex> lock(guard());
    return !current().expired();
}
