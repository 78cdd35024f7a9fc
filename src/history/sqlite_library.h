#pragma once

#include <QString>

#include <memory>

#include <sqlite3.h>

// libsqlite3, loaded by name while a history database is open and unloaded when the last
// holder lets go, so that the idle program between two rows keeps none of its pages.
// The functions are those the history uses, without the sqlite3_ prefix.
struct SqliteLibrary {
    int (*open_v2)(const char*, sqlite3**, int, const char*);
    int (*close_v2)(sqlite3*);
    int (*db_config)(sqlite3*, int, ...);
    int (*busy_timeout)(sqlite3*, int);
    int (*extended_result_codes)(sqlite3*, int);
    int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    void (*free)(void*);
    const char* (*errmsg)(sqlite3*);
    const char* (*errstr)(int);
    int (*extended_errcode)(sqlite3*);
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*prepare_v3)(sqlite3*, const char*, int, unsigned int, sqlite3_stmt**, const char**);
    int (*finalize)(sqlite3_stmt*);
    int (*reset)(sqlite3_stmt*);
    int (*clear_bindings)(sqlite3_stmt*);
    int (*step)(sqlite3_stmt*);
    int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64);
    int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
    sqlite3_int64 (*column_int64)(sqlite3_stmt*, int);
    const unsigned char* (*column_text)(sqlite3_stmt*, int);
    int (*column_bytes)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    sqlite3_int64 (*last_insert_rowid)(sqlite3*);
    sqlite3_int64 (*changes64)(sqlite3*);

    // The library, loaded now unless another holder has it; nullptr with the reason in
    // `error` when it cannot be loaded. Any thread may hold it; the last to let go shuts
    // SQLite down and unloads it.
    static std::shared_ptr<const SqliteLibrary> acquire(QString* error = nullptr);
    // A module that carries its own copy of this code takes the program's acquire() through
    // this, so that one process has one holder.
    using Source = std::shared_ptr<const SqliteLibrary> (*)(QString* error);
    static void use_source(Source source);
    // Whether any holder has it loaded now (for tests).
    static bool loaded();
};
