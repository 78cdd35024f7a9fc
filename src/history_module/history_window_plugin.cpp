// The history window's plugin, plugins/adrio-history.so: the window, its plot and its table.
#include <QObject>

#include "ui/history_window_factory.h"

class HistoryWindowPlugin final : public QObject, public HistoryWindowFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ADRIO_HISTORY_WINDOW_FACTORY_IID)
    Q_INTERFACES(HistoryWindowFactory)
public:
    ModelessDialog* make(AppContext& ctx, Platform& platform, HistoryWindow::Links links) override {
        return new HistoryWindow(ctx, platform, std::move(links));
    }
    void refresh(ModelessDialog* window) override { static_cast<HistoryWindow*>(window)->refresh(); }
};

#include "history_window_plugin.moc"
