#include "ui/history_window_factory.h"

#include <QDir>
#include <QPluginLoader>

namespace {

// In a folder of its own below the program folder, as the keyring's plugin.
const QString kModuleName = QStringLiteral("plugins/adrio-history.so");

HistoryWindowFactory*& linked() {
    static HistoryWindowFactory* factory = nullptr;
    return factory;
}

}  // namespace

namespace history_window_module {

HistoryWindowFactory* factory(const QString& program_dir, QString* error) {
    if (linked() != nullptr) return linked();
    // Never unloaded: a window it made may outlive any one opening.
    QPluginLoader loader(QDir(program_dir).filePath(kModuleName));
    auto* factory = loader.load() ? qobject_cast<HistoryWindowFactory*>(loader.instance()) : nullptr;
    if (factory == nullptr && error) *error = loader.errorString();
    return factory;
}

void use_linked(HistoryWindowFactory* factory) { linked() = factory; }

}  // namespace history_window_module
