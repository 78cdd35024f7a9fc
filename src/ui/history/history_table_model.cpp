/*
 * Serves a period of the history to a table view without holding all of it: reload takes the
 * matching ids in sort order, and row_at reads the rows in pages when data asks for a cell. A new
 * database, period or sort order goes through reload, which drops ids and pages together, so a
 * page number refers to the current order. The database is borrowed: it must outlive its use here
 * or be taken away with set_database(nullptr).
 */
#include "ui/history/history_table_model.h"

#include "history/history_row.h"

namespace {

// 40 pages of 200 make 8000 rows; row_at then empties the whole cache instead of picking a page to
// drop.
constexpr int kPagesKept = 40;

// Indexed by the view's column number, so the order must match the cases in data and the titles in
// headerData.
const HistoryDatabase::Column kColumns[] = {HistoryDatabase::Column::Time, HistoryDatabase::Column::Address,
                                            HistoryDatabase::Column::Service, HistoryDatabase::Column::Outcome,
                                            HistoryDatabase::Column::Ms};

}  // namespace

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void HistoryTableModel::set_database(HistoryDatabase* db) {
    db_ = db;
    reload();
}

void HistoryTableModel::set_period(const HistoryPeriod& period) {
    period_ = period;
    reload();
}

void HistoryTableModel::reload() {
    beginResetModel();
    pages_.clear();
    ids_.clear();
    if (db_ != nullptr) ids_ = db_->ids(period_, kColumns[sort_column_], sort_order_ == Qt::AscendingOrder);
    endResetModel();
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

// The pointer leads into a cached page and may be gone after the next call, which can empty the
// cache. Row 450 is page 2, offset 50, read with ids 400 to 599; the last page stops at the last
// id.
const HistoryRow* HistoryTableModel::row_at(int row) const {
    if (db_ == nullptr || row < 0 || row >= static_cast<int>(ids_.size())) return nullptr;
    const int page = row / kPageRows;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        if (pages_.size() >= kPagesKept) pages_.clear();
        const auto first = ids_.begin() + static_cast<std::ptrdiff_t>(page) * kPageRows;
        const auto last = ids_.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(page + 1) * kPageRows,
                                                                  static_cast<std::ptrdiff_t>(ids_.size()));
        it = pages_.insert(page, db_->rows(std::vector<qint64>(first, last)));
        ++pages_read_;
    }
    const int offset = row % kPageRows;
    // Should fewer rows come back than ids were asked for, the cells past the end stay empty.
    return offset < it->size() ? &it->at(offset) : nullptr;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == 4 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole) return {};
    const HistoryRow* row = row_at(index.row());
    if (row == nullptr) return {};
    switch (index.column()) {
    case 0: return row->local_time().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case 1: return row->address;
    case 2: return row->service;
    case 3: return history_outcome::shown(row->outcome);
    case 4: return QString::number(row->ms);
    }
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList kTitles{QStringLiteral("時刻"), QStringLiteral("アドレス"), QStringLiteral("接続先"),
                                     QStringLiteral("結果"), QStringLiteral("ms")};
    return section >= 0 && section < kTitles.size() ? kTitles[section] : QVariant();
}

void HistoryTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= 5) return;
    sort_column_ = column;
    sort_order_ = order;
    reload();
}
