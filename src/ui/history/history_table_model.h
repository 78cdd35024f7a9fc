#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <vector>

#include "history/history_database.h"

// The rows of a period, read from the database a page at a time as the view asks for them:
// sorting reads the ids in their new order once, and the cells of only the pages in sight.
class HistoryTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;

    explicit HistoryTableModel(QObject* parent = nullptr);

    // The database to read; none: an empty table.
    void set_database(HistoryDatabase* db);
    void set_period(const HistoryPeriod& period);
    // Reads the ids again, for rows written meanwhile.
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // How many pages have been read from the database, for watching the paging.
    int pages_read() const { return pages_read_; }

private:
    const HistoryRow* row_at(int row) const;

    HistoryDatabase* db_ = nullptr;
    HistoryPeriod period_;
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::DescendingOrder;
    std::vector<qint64> ids_;
    mutable QHash<int, QList<HistoryRow>> pages_;
    mutable int pages_read_ = 0;
};
