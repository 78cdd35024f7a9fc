#pragma once

#include <QString>
#include <QtPlugin>

#include "history/sqlite_library.h"
#include "ui/history/history_window.h"

// Makes the history window. Its code (and the plot's) lies in a module of its own below the
// program folder, plugins/adrio-history.so, loaded with QPluginLoader when the window first
// opens: the idle program carries none of it. The program reaches the window it gets only
// through what ModelessDialog and HistoryWindow's virtual functions offer.
class HistoryWindowFactory {
public:
    virtual ~HistoryWindowFactory() = default;

    // Called once, before the first window: the module's databases then use the program's
    // holder of libsqlite3, so that one process loads and unloads it in one place.
    virtual void use_sqlite(SqliteLibrary::Source source) = 0;
    virtual HistoryWindow* make(AppContext& ctx, Platform& platform, HistoryWindow::Links links) = 0;
};

#define ADRIO_HISTORY_WINDOW_FACTORY_IID "jp.example.adrio.HistoryWindowFactory/1"
Q_DECLARE_INTERFACE(HistoryWindowFactory, ADRIO_HISTORY_WINDOW_FACTORY_IID)

namespace history_window_module {
// The factory: the one handed to use_linked(), or that of plugins/adrio-history.so below
// `program_dir`, loaded the first time; nullptr with the reason in `error`.
HistoryWindowFactory* factory(const QString& program_dir, QString* error);
// For programs that link the window's code themselves (the tests): used in place of the module.
void use_linked(HistoryWindowFactory* factory);
}  // namespace history_window_module
