#pragma once

#include <QString>
#include <QtPlugin>

#include "ui/history/history_window.h"

// Makes the history window. Its code (and the plot's) lies in a plugin of its own below the
// program folder, plugins/adrio-history.so, loaded with QPluginLoader when the window first
// opens: the idle program carries none of it. The plugin binds to the window program's code. The program holds the window it gets as a
// ModelessDialog and names no symbol of HistoryWindow (not even its type information, which a
// sanitizer's checks ask for): whatever else it does with the window goes through here.
class HistoryWindowFactory {
public:
    virtual ~HistoryWindowFactory() = default;

    virtual ModelessDialog* make(AppContext& ctx, Platform& platform, HistoryWindow::Links links) = 0;
    // HistoryWindow::refresh() of a window it made.
    virtual void refresh(ModelessDialog* window) = 0;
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
