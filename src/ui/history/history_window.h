#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "core/extended_settings.h"
#include "history/history_row.h"
#include "ui/modeless_dialog.h"

class BackgroundWork;

struct AppContext;
class HistoryDatabase;
class HistoryTableModel;
class Platform;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class TimelinePlot;

// 履歴: the address history of a chosen period as a timeline and a table, with a summary
// line, the export as CSV, and whether and how long the history is kept.
class HistoryWindow final : public ModelessDialog {
    Q_OBJECT
public:
    enum class Period { Day, Week, Month, Year, All };
    // Asks for the name of the file to export to and calls `chosen` with it, later or never;
    // the window never waits for it.
    using ChooseFile = std::function<void(QWidget* parent, const QString& suggested,
                                          std::function<void(const QString& path)> chosen)>;

    struct Links {
        std::function<void(const HistoryExtras&)> applied;  // after 保存期間 or the switch was saved
        ChooseFile choose_file;  // none: the desktop's file dialog
    };

    HistoryWindow(AppContext& ctx, Platform& platform, Links links, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    void show_period(Period period);
    Period period() const { return period_; }
    // Reads the database again (a row was written).
    void refresh();

    TimelinePlot* plot() const { return plot_; }
    QTableView* table() const { return table_; }
    HistoryTableModel* model() const { return model_; }
    QString summary_text() const;

Q_SIGNALS:
    // An export ended: empty, or what failed.
    void exported(const QString& path, const QString& error);

protected:
    void closing_steps() override;

private:
    HistoryPeriod query_period() const;
    qint64 plot_start_ms(qint64 now_ms) const;
    void open_database();
    void show_summary(qint64 from_ms, qint64 now_ms);
    void save_settings();
    void export_period();
    void write_export(const QString& path);

    AppContext& ctx_;
    Platform& platform_;
    Links links_;
    std::unique_ptr<HistoryDatabase> db_;
    QString db_error_;  // why a history that is there cannot be read
    Period period_ = Period::Week;
    QButtonGroup* periods_;
    TimelinePlot* plot_;
    QLabel* summary_;
    QTableView* table_;
    HistoryTableModel* model_;
    QCheckBox* enabled_;
    QSpinBox* keep_days_;
    QPushButton* export_;
    // An export under way when the window goes is left to finish the file on its own.
    std::unique_ptr<BackgroundWork> export_work_;
};

// Writes the period's rows to `path` as CSV with a BOM, the whole file or nothing; empty on
// success. Opens its own connection, so it may run on any thread.
QString export_history_csv(const QString& folder, const HistoryPeriod& period, const QString& path);
