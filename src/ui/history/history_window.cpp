/*
 * Shows the recorded address history of one period as a plot, a summary line and a table, and
 * edits the two history settings. Each change of period goes through show_period() to refresh(),
 * which opens the database if it is not open yet, then feeds the table model, the plot and the
 * summary from it in that order. Settings are written as soon as a control reports a change, and
 * once more on closing. The export takes the period shown and runs as background work on a
 * database connection of its own, so it shares no connection with the window.
 */
#include "ui/history/history_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "core/app_context.h"
#include "core/background_work.h"
#include "core/extended_settings_file.h"
#include "core/file_replacement.h"
#include "core/program_version.h"
#include "history/history_csv.h"
#include "history/history_database.h"
#include "platform/platform.h"
#include "ui/history/history_table_model.h"
#include "ui/history/timeline_plot.h"

namespace {

constexpr qint64 kHourMs = 60LL * 60 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

struct PeriodButton {
    HistoryWindow::Period period;
    const char* name;
    const char* caption;
};

const PeriodButton kPeriodButtons[] = {
    {HistoryWindow::Period::Day, "period_day", "1日"},
    {HistoryWindow::Period::Week, "period_week", "1週間"},
    {HistoryWindow::Period::Month, "period_month", "1ヶ月"},
    {HistoryWindow::Period::Year, "period_year", "1年"},
    {HistoryWindow::Period::All, "period_all", "全部"},
};

// Rounds down to two units: 5,400,000 ms gives 1 hour 30 minutes, and 93,600,000 ms (26 hours)
// gives 1 day 2 hours. From 24 hours on the minutes are dropped.
QString duration_text(qint64 ms) {
    const qint64 hours = ms / kHourMs;
    if (hours >= 24) return QStringLiteral("%1日%2時間").arg(hours / 24).arg(hours % 24);
    return QStringLiteral("%1時間%2分").arg(hours).arg(ms % kHourMs / 60000);
}

// Returns at once. `chosen` is called only when a file is accepted; a cancelled dialog calls
// nothing. With `parent` as the connection's context, the callback is dropped if the window goes
// first.
void choose_with_file_dialog(QWidget* parent, const QString& suggested, std::function<void(const QString&)> chosen) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("履歴の書き出し"), QDir::home().filePath(suggested),
                                   QStringLiteral("CSV (*.csv)"));
    dialog->setObjectName(QStringLiteral("export_dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [chosen](const QString& path) { chosen(path); });
    // Window-modal over the history window only; the event loop, and so the program, runs on.
    dialog->open();
}

}  // namespace

HistoryWindow::HistoryWindow(AppContext& ctx, Platform& platform, Links links, QWidget* parent)
    : ModelessDialog(parent), ctx_(ctx), platform_(platform), links_(std::move(links)) {
    setObjectName(QStringLiteral("history_window"));
    setWindowTitle(QStringLiteral("履歴 - アドリオ"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    if (!links_.choose_file) links_.choose_file = choose_with_file_dialog;

    auto* layout = new QVBoxLayout(this);
    auto* period_row = new QHBoxLayout;
    period_row->addWidget(new QLabel(QStringLiteral("期間:"), this));
    periods_ = new QButtonGroup(this);
    periods_->setExclusive(true);
    for (const PeriodButton& b : kPeriodButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setCheckable(true);
        // The enum value serves as the button's id; idClicked casts it back to a Period, and
        // show_period() finds the button by it.
        periods_->addButton(button, static_cast<int>(b.period));
        period_row->addWidget(button);
    }
    period_row->addStretch(1);
    layout->addLayout(period_row);

    plot_ = new TimelinePlot(this);
    layout->addWidget(plot_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);

    model_ = new HistoryTableModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("table"));
    table_->setModel(model_);
    table_->setSortingEnabled(true);
    // The newest rows come first. The model has no database yet at this point, so sorting here
    // reads nothing.
    table_->sortByColumn(0, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 160);
    table_->setColumnWidth(1, 130);
    table_->setColumnWidth(2, 190);
    table_->setColumnWidth(3, 100);
    layout->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    enabled_ = new QCheckBox(QStringLiteral("履歴を記録する(&R)"), this);
    enabled_->setObjectName(QStringLiteral("enabled"));
    // The stored values go into the controls before their signals are connected below, so filling
    // them does not trigger a save.
    enabled_->setChecked(ctx_.extended.history.enabled);
    bottom->addWidget(enabled_);
    bottom->addSpacing(16);
    auto* keep_label = new QLabel(QStringLiteral("保存期間(&K):"), this);
    bottom->addWidget(keep_label);
    keep_days_ = new QSpinBox(this);
    keep_days_->setObjectName(QStringLiteral("keep_days"));
    // The range is set before the value, and a stored count outside it is clamped. The clamped
    // number then differs from the settings, and the next save_settings() writes it.
    keep_days_->setRange(1, HistoryExtras::kMaxKeepDays);
    keep_days_->setSuffix(QStringLiteral(" 日"));
    keep_days_->setValue(ctx_.extended.history.keep_days);
    keep_label->setBuddy(keep_days_);
    bottom->addWidget(keep_days_);
    bottom->addStretch(1);
    export_ = new QPushButton(QStringLiteral("書き出し(&S)..."), this);
    export_->setObjectName(QStringLiteral("export"));
    bottom->addWidget(export_);
    auto* close_button = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    close_button->setObjectName(QStringLiteral("close"));
    bottom->addWidget(close_button);
    layout->addLayout(bottom);

    // idClicked comes from clicks only, not from setChecked(), so show_period() can check the
    // button without calling itself again.
    connect(periods_, &QButtonGroup::idClicked, this, [this](int id) { show_period(static_cast<Period>(id)); });
    connect(enabled_, &QCheckBox::toggled, this, &HistoryWindow::save_settings);
    // Fires on Enter or when the focus leaves, so stepping through the days does not write the
    // file at each step.
    connect(keep_days_, &QSpinBox::editingFinished, this, &HistoryWindow::save_settings);
    connect(export_, &QPushButton::clicked, this, &HistoryWindow::export_period);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    resize(780, 560);
    open_database();
    show_period(Period::Week);
}

HistoryWindow::~HistoryWindow() {
    // The members, db_ among them, are destroyed before the child objects, and the model is a
    // child. Without this it would hold a pointer to a closed database for a while.
    model_->set_database(nullptr);
}

// Does nothing once a database is open. Until then each refresh() tries again, so a history first
// created while the window is open is picked up. An absent history is not an error: db_error_
// stays empty and the summary says there is none yet.
void HistoryWindow::open_database() {
    if (db_) return;
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(ctx_.data_dir);
    db_ = std::move(opened.database);
    db_error_ = opened.absent ? QString() : opened.error;
    if (db_) model_->set_database(db_.get());
}

HistoryPeriod HistoryWindow::query_period() const {
    HistoryPeriod period;
    // For the whole history from_ms keeps its default; the plot's left edge, by contrast, is
    // worked out from the oldest row.
    if (period_ != Period::All) period.from_ms = plot_start_ms(ctx_.now().toMSecsSinceEpoch());
    return period;
}

// Day and week are fixed lengths, month and year go by the calendar: one month before 31 March is
// the last day of February. The result lies before now_ms in every case, so the plot has a width
// above zero.
qint64 HistoryWindow::plot_start_ms(qint64 now_ms) const {
    const QDateTime now = ctx_.now();
    switch (period_) {
    case Period::Day: return now_ms - kDayMs;
    case Period::Week: return now_ms - 7 * kDayMs;
    case Period::Month: return now.addMonths(-1).toMSecsSinceEpoch();
    case Period::Year: return now.addYears(-1).toMSecsSinceEpoch();
    case Period::All: break;
    }
    // Reached for the whole history only. With no database, no rows, or an oldest row that is not
    // in the past, one day is shown instead.
    const qint64 oldest = db_ ? db_->oldest_ms() : -1;
    return oldest >= 0 && oldest < now_ms ? oldest : now_ms - kDayMs;
}

void HistoryWindow::show_period(Period period) {
    period_ = period;
    if (QAbstractButton* button = periods_->button(static_cast<int>(period))) button->setChecked(true);
    refresh();
}

// The clock is read once for both edges of the plot and for the summary. The database is opened
// first because plot_start_ms() may ask it for the oldest row.
void HistoryWindow::refresh() {
    open_database();
    const qint64 now_ms = ctx_.now().toMSecsSinceEpoch();
    const qint64 from_ms = plot_start_ms(now_ms);
    const HistoryPeriod period = query_period();
    model_->set_period(period);
    TimelinePlot::Data data;
    data.from_ms = from_ms;
    data.to_ms = now_ms;
    if (db_) {
        data.bands = db_->bands(period);
        data.bands6 = db_->bands(period, 6);
        // The width of one slice in ms: a week of 604,800,000 ms over 600 slices gives 1,008,000,
        // about 17 minutes. The lower bound of 1 keeps a very short period from giving a width of
        // zero.
        data.failures = db_->failures(period, std::max<qint64>(1, (now_ms - from_ms) / plot_->slices()));
    }
    // Set even without a database, which empties the plot. It must come before show_summary(),
    // which takes the bands from the plot.
    plot_->set_data(std::move(data));
    show_summary(from_ms, now_ms);
}

void HistoryWindow::show_summary(qint64 from_ms, qint64 now_ms) {
    if (!db_) {
        summary_->setText(db_error_.isEmpty() ? QStringLiteral("まだ履歴がありません。")
                                              : QStringLiteral("履歴を読めません: ") + db_error_);
        return;
    }
    const HistoryDatabase::Summary s = db_->summary(query_period());
    if (s.attempts == 0) {
        summary_->setText(QStringLiteral("この期間の履歴はありません。"));
        return;
    }
    QString longest;
    // Starts below zero so that a band held for 0 ms still counts; still negative after the loop,
    // it means there was no band at all.
    qint64 longest_ms = -1;
    for (const HistoryDatabase::Band& band : plot_->data().bands) {
        // A negative replaced_ms marks an address not replaced so far, which is counted up to now.
        // Both ends are clipped to the period: in the week view, an address first seen 10 days ago
        // and replaced 3 days ago held for 4 days. On a tie the earlier band in the list stays.
        // The IPv6 bands are not looked at.
        const qint64 end = std::min(band.replaced_ms < 0 ? now_ms : band.replaced_ms, now_ms);
        const qint64 held = end - std::max(band.first_ms, from_ms);
        if (held > longest_ms) {
            longest_ms = held;
            longest = band.address;
        }
    }
    QStringList parts;
    parts << QStringLiteral("変化 %1回").arg(s.changes);
    if (longest_ms >= 0) parts << QStringLiteral("最も長く続いたアドレス %1 (%2)").arg(longest, duration_text(longest_ms));
    // There can be attempts without a single acquisition, so the divisor is checked. 3 failed of
    // 40 gives 7.5.
    const double share = s.acquisitions > 0 ? 100.0 * static_cast<double>(s.failed) / static_cast<double>(s.acquisitions) : 0.0;
    parts << QStringLiteral("取得失敗 %1% (%2回中%3回)")
                 .arg(QString::number(share, 'f', 1), QString::number(s.acquisitions), QString::number(s.failed));
    summary_->setText(parts.join(QStringLiteral("　／　")));
}

QString HistoryWindow::summary_text() const { return summary_->text(); }

// Works on a copy, and ctx_.extended takes it over only after the file was saved. After a failure
// the old settings stay in force while the controls keep the new choice, so the next call tries
// again.
void HistoryWindow::save_settings() {
    ExtendedSettings chosen = ctx_.extended;
    chosen.history.enabled = enabled_->isChecked();
    chosen.history.keep_days = keep_days_->value();
    // Most calls on closing end here, as nothing has changed since the last save.
    if (chosen == ctx_.extended) return;
    const QString error = extended_settings_file::save(ctx_.data_dir, ctx_.extended, chosen);
    if (!error.isEmpty()) {
        platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                              QStringLiteral("履歴の設定を保存出来ませんでした。\r") + error, Platform::Buttons::Ok);
        return;
    }
    ctx_.extended = chosen;
    if (links_.applied) links_.applied(chosen.history);
}

// Catches a day count that was typed but whose editingFinished has not come yet.
void HistoryWindow::closing_steps() { save_settings(); }

void HistoryWindow::export_period() {
    const QString suggested =
        QStringLiteral("adrio-history-%1.csv").arg(ctx_.now().toString(QStringLiteral("yyyyMMdd")));
    // The answer may come after the window is gone; the guarded pointer is null then and the path
    // is dropped.
    QPointer<HistoryWindow> self(this);
    links_.choose_file(this, suggested, [self](const QString& path) {
        if (self && !path.isEmpty()) self->write_export(path);
    });
}

void HistoryWindow::write_export(const QString& path) {
    // Keeps a second export from starting while one runs; the completion step enables the button
    // again, on success and on failure.
    export_->setEnabled(false);
    // A long history takes a moment to write: off the window's thread.
    if (!export_work_) export_work_ = std::make_unique<BackgroundWork>(std::chrono::milliseconds(0));
    // The job gets copies of the folder, the period and the path and uses no member of the window,
    // so it can run on while the window changes or closes. The period's start is fixed here, when
    // writing begins.
    export_work_->run([folder = ctx_.data_dir, period = query_period(), path] { return export_history_csv(folder, period, path); },
                      [this, path](const QString& error) {
                          export_->setEnabled(true);
                          if (!error.isEmpty())
                              platform_.message_box(this, Platform::Icon::Warning, program_version::kProductName,
                                                    QStringLiteral("履歴を書き出せませんでした。\r") + error,
                                                    Platform::Buttons::Ok);
                          Q_EMIT exported(path, error);
                      });
}

QString export_history_csv(const QString& folder, const HistoryPeriod& period, const QString& path) {
    HistoryDatabase::Opened opened = HistoryDatabase::open_for_reading(folder);
    // A failed open ends the export before the target file is touched. An absent history goes on
    // and gives a file with the header line only.
    if (!opened.database && !opened.absent) return opened.error;
    QByteArray content = history_csv::kBom + history_csv::header();
    if (opened.database) {
        // All rows are gathered in memory first, so a read error part way through also leaves the
        // target as it was.
        const QString error = opened.database->for_each(period, [&content](const HistoryRow& row) {
            content += history_csv::line(row);
            return true;
        });
        if (!error.isEmpty()) return error;
    }
    FileReplacement file(path);
    QString error = file.write(content);
    // commit() runs only after write() succeeded, and the first error is the one returned.
    if (error.isEmpty()) error = file.commit();
    return error;
}
