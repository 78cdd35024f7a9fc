/*
 * Stores timed address attempts in one SQLite table and reads them back as rows, sorted ids,
 * address bands, failure slices and totals. Opening goes through two static functions: the writing
 * one prepares the schema and replaces a corrupt file with a new one, the reading one bars changes
 * through its connection. Where a method returns a QString, empty means success. has_family_ has
 * to be settled before row queries are built, since it picks SQL that fits tables with or without
 * the family column, and corrupt_ tells damage from other errors.
 */
#include "history/history_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kBusyTimeoutMs = 2000;
// Upper bound on the ids bound to one IN list in rows().
constexpr std::size_t kRowsPerQuery = 200;

// The statement of one query, finalised when it goes out of scope.
class Query {
public:
    // When the text does not compile, stmt_ stays null: ok() is false, step() gives SQLITE_ERROR
    // and finalising does nothing. SQLite keeps its own copy of the SQL, so a temporary's
    // constData() may be passed.
    Query(sqlite3* db, const char* text) { sqlite3_prepare_v2(db, text, -1, &stmt_, nullptr); }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Query& bind(int index, qint64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Query& bind(int index, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // bind() returns.
        sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    QString text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // The byte count is asked for after sqlite3_column_text(), so it is the length of the
        // UTF-8 form. NULL reads as an empty string.
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    // The column's UTF-8 as SQLite holds it, or in `repaired` as text() would read it when it is
    // not UTF-8; valid until the next step.
    QByteArrayView utf8(int column, QByteArray& repaired) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        const QByteArrayView view(bytes, bytes ? sqlite3_column_bytes(stmt_, column) : 0);
        if (view.isValidUtf8()) return view;
        // Invalid sequences become replacement characters. The view returned then points into
        // `repaired`, so the caller must keep that buffer alive and unchanged while using it.
        repaired = QString::fromUtf8(view).toUtf8();
        return repaired;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool is_corruption(int code) {
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The period's bounds as the first two parameters.
constexpr const char* kInPeriod = " time >= ?1 AND time < ?2 ";

// A column name cannot be bound as a parameter, so ids() puts it into the SQL text; it comes from
// these fixed words alone.
const char* column_name(HistoryDatabase::Column column) {
    switch (column) {
    case HistoryDatabase::Column::Time: return "time";
    case HistoryDatabase::Column::Address: return "address";
    case HistoryDatabase::Column::Service: return "service";
    case HistoryDatabase::Column::Outcome: return "outcome";
    case HistoryDatabase::Column::Ms: return "ms";
    }
    return "time";
}

// The column numbers follow the SELECT list of row_columns(); a change to one needs the same
// change in the other.
HistoryRow row_of(const Query& q) {
    HistoryRow row;
    row.id = q.integer(0);
    row.time_ms = q.integer(1);
    row.utc_offset_s = static_cast<int>(q.integer(2));
    row.service = q.text(3);
    row.outcome = history_outcome::from_word(q.text(4)).value_or(HistoryOutcome::GaveUp);
    row.address = q.text(5);
    row.ms = q.integer(6);
    row.changed = q.integer(7) != 0;
    row.family = q.integer(8) == 6 ? 6 : 4;
    return row;
}

// The outcome's word as row_of() reads it: an unknown one is taken as gave_up.
QByteArrayView outcome_word(QByteArrayView stored) {
    // The view returned is of a literal here, not of the stored bytes, so it outlives the
    // statement's step.
    for (const QByteArrayView word : {QByteArrayView("ok"), QByteArrayView("no_answer"), QByteArrayView("no_address")})
        if (stored == word) return word;
    return QByteArrayView("gave_up");
}

// Slot in the two-element arrays of last ok addresses: 0 for IPv4, 1 for IPv6.
int family_index(int family) { return family == 6 ? 1 : 0; }

// Replaces characters one for one, so the length stays as it was cut by the caller.
QString without_controls(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = u' ';
    return text;
}

// A name no other file has: the broken file's, with a number after it when one is taken.
QString free_broken_name(const QString& path, const QDateTime& stamp) {
    const QString base = path + QStringLiteral(".broken-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // Names run base, base-2, base-3 and so on. The -wal name must be free as well, because
    // rename() would replace a file already there.
    for (int n = 2; QFile::exists(name) || QFile::exists(name + QStringLiteral("-wal")); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

// The database readable and writable by its owner alone, as every file of the data folder:
// made so when it is new, and made so when an older version made it readable to others. Only
// a descriptor of a file just made is closed here, and the mode changes by name: closing
// another descriptor of a file would drop the locks this process's connections hold on it.
void make_owner_only(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL lets this succeed just when the file did not exist, so the descriptor closed below
    // belongs to a file no connection has open yet.
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
        ::close(made);
        return;
    }
    for (const QByteArray& each : {name, name + "-wal", name + "-shm"}) {
        // lstat() looks at a link itself, so links fail the regular-file test and are left alone.
        // A mode of 0644 has 044 set for others and becomes 0600; 0600 is not touched.
        struct stat status {};
        if (::lstat(each.constData(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077) != 0)
            ::fchmodat(AT_FDCWD, each.constData(), status.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
    }
}

QString rename_error(const QString& name, int error) {
    return QStringLiteral("壊れた %1 を別の名前にできません: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

// Renames the broken file and its -wal, if it has one, to `broken` and `broken`-wal; empty
// when both went, otherwise why not, with the file back under its name: the journal belongs to
// the broken file, and a new database must never take it up.
QString move_aside(const QString& path, const QString& broken) {
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(broken);
    if (::rename(from.constData(), to.constData()) != 0) return rename_error(QFileInfo(path).fileName(), errno);
    // ENOENT means there was no -wal to move, which is no failure.
    if (::rename((from + "-wal").constData(), (to + "-wal").constData()) != 0 && errno != ENOENT) {
        // Kept before the rename back, which may overwrite errno.
        const int error = errno;
        ::rename(to.constData(), from.constData());
        return rename_error(QFileInfo(path).fileName() + QStringLiteral("-wal"), error);
    }
    return QString();
}

}  // namespace

// Takes over the connection; the destructor closes it.
HistoryDatabase::HistoryDatabase(sqlite3* db) : db_(db) {}

HistoryDatabase::~HistoryDatabase() {
    // The statement belongs to the connection, so it goes first; a null insert_, when nothing was
    // appended, is fine to finalise.
    sqlite3_finalize(insert_);
    sqlite3_close_v2(db_);
}

HistoryDatabase::Opened HistoryDatabase::open(const QString& path, bool create) {
    Opened opened;
    // SQLite gives the -wal and -shm it makes the database's mode.
    if (create) make_owner_only(path);
    sqlite3* db = nullptr;
    // Without `create` a missing file is an error rather than a new empty database. A path that is
    // a symbolic link is refused in both cases.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails: it holds the message and
        // still has to be closed. Without a handle, the code alone gives the text.
        opened.error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return opened;
    }
    // A lock held by another connection is waited for up to this long before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    opened.database.reset(new HistoryDatabase(db));
    return opened;
}

HistoryDatabase::Opened HistoryDatabase::open_for_reading(const QString& folder, Reading reading) {
    const QString path = QDir(folder).filePath(kFileName);
    // The last field is set for a missing file alone, so the caller can tell "no history yet" from
    // a file that cannot be read.
    if (!QFile::exists(path)) return Opened{nullptr, QStringLiteral("%1 がありません").arg(kFileName), {}, true};
    Opened opened = open(path, false);
    if (!opened.database) return opened;
    // A negative cache_size counts KiB, so -64 limits the page cache to 64 KiB.
    HistoryDatabase& db = *opened.database;
    // A pass over the rows in order reads each page once; SQLite's cache would only grow with them.
    if (reading == Reading::OnePass) sqlite3_exec(db.db_, "PRAGMA cache_size = -64", nullptr, nullptr, nullptr);
    // Reading the schema tells a database from another file; the statement ends before the
    // connection does.
    const bool readable = [&db] {
        Query check(db.db_, "SELECT count(*) FROM attempts");
        return check.ok() && check.step() == SQLITE_ROW;
    }();
    if (!readable) {
        // failure() reads the message from the connection, so it has to come before the reset that
        // closes it.
        opened.error = db.failure("読み出し");
        opened.database.reset();
        return opened;
    }
    // A reader does not add a missing column; the flag makes the queries supply family 4 instead.
    db.read_has_family();
    // From here on SQLite refuses statements that would change the database, although the file was
    // opened read-write.
    sqlite3_exec(db.db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    return opened;
}

// Opens or creates the database and prepares it. If that finds corruption, the file is renamed
// with `stamp` in its name and a new database is started, once; moved_aside then names the old
// file. An error comes back without a database.
HistoryDatabase::Opened HistoryDatabase::open_for_writing(const QString& folder, const QDateTime& stamp,
                                                          bool check_whole) {
    const QString path = QDir(folder).filePath(kFileName);
    Opened opened = open(path, true);
    if (!opened.database) return opened;
    opened.error = opened.database->prepare_schema(check_whole);
    if (opened.error.isEmpty()) return opened;
    // Other errors, such as a lock or a full disk, say nothing against the file's contents, so it
    // stays in place and the caller gets the error.
    if (!opened.database->corrupt_) {
        opened.database.reset();
        return opened;
    }
    // Closing the last connection to a file checkpoints its -wal into it and deletes the -wal
    // and -shm: this one closes leaving both as they are, and the file goes aside with its -wal
    // while it is still open.
    HistoryDatabase& damaged = *opened.database;
    sqlite3_db_config(damaged.db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const QString broken = free_broken_name(path, stamp);
    opened.error = move_aside(path, broken);
    opened.database.reset();
    // The damaged file is still under its name when the move failed, so no new database may be
    // opened there.
    if (!opened.error.isEmpty()) return opened;
    // The -shm is the index of the old -wal. It is removed after the old connection has closed and
    // before the new database opens under the same name.
    QFile::remove(path + QStringLiteral("-shm"));
    Opened fresh = open(path, true);
    fresh.moved_aside = QFileInfo(broken).fileName();
    if (fresh.database) {
        // A file just created has no older pages to check, so the whole-file check is left out.
        fresh.error = fresh.database->prepare_schema(false);
        if (!fresh.error.isEmpty()) fresh.database.reset();
    }
    return fresh;
}

// Can run on a new, a current or an older database: the CREATE statements skip what exists, and
// the family column is added when absent. With check_whole the pages are read too, which takes
// longer the larger the file is.
QString HistoryDatabase::prepare_schema(bool check_whole) {
    static constexpr const char* kSchema =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = NORMAL;"
        "CREATE TABLE IF NOT EXISTS attempts ("
        " id INTEGER PRIMARY KEY,"
        " time INTEGER NOT NULL,"         // ms since 1970 UTC
        " utc_offset INTEGER NOT NULL,"   // s east of UTC, where it was written
        " service TEXT NOT NULL,"
        " outcome TEXT NOT NULL,"         // ok, no_answer, no_address, gave_up
        " address TEXT NOT NULL,"
        " ms INTEGER NOT NULL,"
        " changed INTEGER NOT NULL,"
        " family INTEGER NOT NULL DEFAULT 4);"  // 4 or 6
        "CREATE INDEX IF NOT EXISTS attempts_by_time ON attempts (time);";
    char* message = nullptr;
    const int code = sqlite3_exec(db_, kSchema, nullptr, nullptr, &message);
    // The text is not used, since failure() takes it from the connection, but SQLite allocated it
    // and it must be freed.
    sqlite3_free(message);
    if (code != SQLITE_OK) return failure("準備");
    // A table of an older version: its rows were all of IPv4.
    if (!read_has_family()) {
        // SQLite adds a NOT NULL column only with a non-null default; existing rows then read as
        // 4.
        if (sqlite3_exec(db_, "ALTER TABLE attempts ADD COLUMN family INTEGER NOT NULL DEFAULT 4", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            return failure("準備");
        has_family_ = true;
    }
    if (!check_whole) return QString();
    // A file damaged past its first page says so only when its pages are read.
    Query check(db_, "PRAGMA quick_check");
    // quick_check answers with the single row "ok" when it finds nothing, otherwise with rows
    // describing the damage.
    if (check.step() != SQLITE_ROW || check.text(0) != QStringLiteral("ok")) {
        // Set by hand because the findings arrive as ordinary rows, not as an error code that
        // failure() could recognise.
        corrupt_ = true;
        return QStringLiteral("ファイルが壊れています");
    }
    return QString();
}

// Column 1 of table_info is the column's name. The flag is worked out anew on each call, and a
// table that does not exist gives no rows and so false.
bool HistoryDatabase::read_has_family() {
    Query q(db_, "PRAGMA table_info(attempts)");
    has_family_ = false;
    while (q.step() == SQLITE_ROW)
        if (q.text(1) == QStringLiteral("family")) has_family_ = true;
    return has_family_;
}

// The constant 4 stands in the family column's place, so column 8 exists for the row readers with
// either table.
QByteArray HistoryDatabase::row_columns() const {
    return has_family_ ? "SELECT id, time, utc_offset, service, outcome, address, ms, changed, family FROM attempts "
                       : "SELECT id, time, utc_offset, service, outcome, address, ms, changed, 4 FROM attempts ";
}

namespace {
// The condition that keeps one family's rows, after an AND; a table without the column holds
// IPv4 rows alone.
QByteArray family_condition(bool has_family, int family) {
    // A family other than 6 counts as 4, as elsewhere here. Without the column the condition is a
    // constant: 0 keeps no row for IPv6, 1 keeps them all for IPv4.
    if (has_family) return " family = " + QByteArray::number(family == 6 ? 6 : 4) + ' ';
    return family == 6 ? QByteArray(" 0 ") : QByteArray(" 1 ");
}
}  // namespace

// Call it straight after the failed call, before another one on this connection replaces the
// error. It sets corrupt_ afresh each time, so an ordinary error clears the flag.
QString HistoryDatabase::failure(const char* what) {
    const int code = sqlite3_extended_errcode(db_);
    corrupt_ = is_corruption(code);
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(db_)));
}

// Adds one row and writes back into it what was stored: the family as 4 or 6, the cut and cleaned
// texts, `changed` and the new id.
QString HistoryDatabase::append(HistoryRow& row) {
    row.family = row.family == 6 ? 6 : 4;
    const int f = family_index(row.family);
    // The last ok address of a family is looked up once, at its first append; after that it is
    // followed in memory.
    if (!last_ok_known_[f]) {
        Query last(db_, (QByteArray("SELECT address FROM attempts WHERE outcome = 'ok' AND") +
                         family_condition(has_family_, row.family) + "ORDER BY time DESC, id DESC LIMIT 1")
                            .constData());
        const int code = last.step();
        if (code == SQLITE_ROW)
            last_ok_address_[f] = last.text(0);
        else if (code != SQLITE_DONE)
            return failure("読み出し");
        // Reached also when there is no ok row yet, with the address left empty. After a read
        // error the flag stays false and the next append looks again.
        last_ok_known_[f] = true;
    }
    // Cleaned before the comparison below, because the remembered address was stored in this form;
    // a raw one could differ from it without a real change.
    row.service = without_controls(row.service.left(kMaxServiceLength));
    row.address = without_controls(row.address.left(kMaxServiceLength));
    row.changed = row.outcome == HistoryOutcome::Ok && !last_ok_address_[f].isEmpty() && row.address != last_ok_address_[f];
    // Prepared at the first append and reused until the destructor, so a run of rows compiles the
    // SQL once.
    if (insert_ == nullptr &&
        sqlite3_prepare_v3(db_,
                           "INSERT INTO attempts (time, utc_offset, service, outcome, address, ms, changed, family)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK)
        return failure("書き込み");
    const QByteArray service = row.service.toUtf8();
    const QByteArray outcome = history_outcome::word(row.outcome).toUtf8();
    const QByteArray address = row.address.toUtf8();
    sqlite3_reset(insert_);
    sqlite3_bind_int64(insert_, 1, row.time_ms);
    sqlite3_bind_int64(insert_, 2, row.utc_offset_s);
    // SQLITE_STATIC means no copy: the three byte arrays must live until the step is done, and the
    // bindings are cleared afterwards so that insert_ keeps no pointer to them.
    sqlite3_bind_text(insert_, 3, service.constData(), static_cast<int>(service.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 4, outcome.constData(), static_cast<int>(outcome.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 5, address.constData(), static_cast<int>(address.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert_, 6, row.ms);
    sqlite3_bind_int64(insert_, 7, row.changed ? 1 : 0);
    sqlite3_bind_int64(insert_, 8, row.family);
    const int code = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (code != SQLITE_DONE) return failure("書き込み");
    row.id = sqlite3_last_insert_rowid(db_);
    // Updated after the insert succeeded, so a row that was not stored does not become the address
    // to compare with.
    if (row.outcome == HistoryOutcome::Ok) last_ok_address_[f] = row.address;
    return QString();
}

// Writes the rows in one transaction, in list order, so that each is compared with the ok row
// before it; after an error none of them is stored.
QString HistoryDatabase::append_all(QList<HistoryRow>& rows) {
    // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not
    // halfway through the rows.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failure("書き込み");
    const QString last_before[2] = {last_ok_address_[0], last_ok_address_[1]};
    const auto restore = [this, &last_before] {
        last_ok_address_[0] = last_before[0];
        last_ok_address_[1] = last_before[1];
    };
    for (HistoryRow& row : rows) {
        const QString error = append(row);
        if (!error.isEmpty()) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            restore();
            return error;
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Read before the ROLLBACK, which would replace the error. A COMMIT that fails can leave
        // the transaction open, so it still has to be rolled back.
        const QString error = failure("書き込み");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        restore();
        return error;
    }
    return QString();
}

// The bound is exclusive: a row at exactly before_ms stays. `removed` may be null and is written
// on success alone.
QString HistoryDatabase::remove_before(qint64 before_ms, qint64* removed) {
    Query remove(db_, "DELETE FROM attempts WHERE time < ?1");
    remove.bind(1, before_ms);
    if (remove.step() != SQLITE_DONE) return failure("削除");
    if (removed) *removed = sqlite3_changes64(db_);
    return QString();
}

// Counts from from_ms up to but not including to_ms, so adjoining periods share no row. An error
// gives 0 as well.
qint64 HistoryDatabase::count(const HistoryPeriod& period) {
    Query q(db_, (QByteArray("SELECT count(*) FROM attempts WHERE") + kInPeriod).constData());
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    return q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

std::vector<qint64> HistoryDatabase::ids(const HistoryPeriod& period, Column column, bool ascending) {
    const QByteArray direction = ascending ? " ASC" : " DESC";
    QByteArray sql = QByteArray("SELECT id FROM attempts WHERE") + kInPeriod + "ORDER BY " + column_name(column) +
                     direction;
    // Ties are settled by newest first, then by id, which makes the order definite. Service
    // ascending gives "service ASC, time DESC, id DESC"; for time, the id follows the chosen
    // direction.
    if (column != Column::Time) sql += ", time DESC";
    sql += ", id" + (column == Column::Time ? direction : QByteArray(" DESC"));
    Query q(db_, sql.constData());
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    std::vector<qint64> ids;
    while (q.step() == SQLITE_ROW) ids.push_back(q.integer(0));
    return ids;
}

// Fetches rows in batches: 450 ids make queries of 200, 200 and 50. The result follows the order
// of `ids`, and an id whose row is gone is left out, so it can be shorter than the input.
QList<HistoryRow> HistoryDatabase::rows(const std::vector<qint64>& ids) {
    QList<HistoryRow> found;
    found.reserve(static_cast<qsizetype>(ids.size()));
    QHash<qint64, HistoryRow> by_id;
    for (std::size_t start = 0; start < ids.size(); start += kRowsPerQuery) {
        const std::size_t n = std::min(kRowsPerQuery, ids.size() - start);
        QByteArray sql = row_columns() + "WHERE id IN (?1";
        // ?1 is already in the text, so three ids give "(?1,?2,?3)"; the count varies, hence a new
        // statement for each batch.
        for (std::size_t i = 1; i < n; ++i) sql += ",?" + QByteArray::number(static_cast<qulonglong>(i + 1));
        sql += ")";
        Query q(db_, sql.constData());
        for (std::size_t i = 0; i < n; ++i) q.bind(static_cast<int>(i + 1), ids[start + i]);
        while (q.step() == SQLITE_ROW) {
            HistoryRow row = row_of(q);
            by_id.insert(row.id, row);
        }
    }
    // IN returns rows in an order of SQLite's choosing, so the caller's order is restored from the
    // hash.
    for (qint64 id : ids)
        if (const auto it = by_id.constFind(id); it != by_id.cend()) found.append(*it);
    return found;
}

// Hands over rows one at a time, oldest first, without collecting them. When `each` returns false
// the walk ends early, which counts as success.
QString HistoryDatabase::for_each(const HistoryPeriod& period, const std::function<bool(const HistoryRow&)>& each) {
    Query q(db_, (row_columns() + "WHERE" + kInPeriod + "ORDER BY time, id").constData());
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    for (;;) {
        const int code = q.step();
        if (code == SQLITE_DONE) return QString();
        if (code != SQLITE_ROW) return failure("読み出し");
        if (!each(row_of(q))) return QString();
    }
}

QString HistoryDatabase::for_each_text(const HistoryPeriod& period,
                                       const std::function<bool(const HistoryRowText&)>& each) {
    Query q(db_, (row_columns() + "WHERE" + kInPeriod + "ORDER BY time, id").constData());
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    // One buffer per text column, because the three views of a row are in use at the same time.
    // The views hold until the next step, so `each` must copy what it wants to keep.
    QByteArray repaired[3];
    for (;;) {
        const int code = q.step();
        if (code == SQLITE_DONE) return QString();
        if (code != SQLITE_ROW) return failure("読み出し");
        HistoryRowText row;
        row.time_ms = q.integer(1);
        row.utc_offset_s = static_cast<int>(q.integer(2));
        row.service = q.utf8(3, repaired[0]);
        row.outcome = outcome_word(q.utf8(4, repaired[1]));
        row.address = q.utf8(5, repaired[2]);
        row.ms = q.integer(6);
        row.changed = q.integer(7) != 0;
        row.family = q.integer(8) == 6 ? 6 : 4;
        if (!each(row)) return QString();
    }
}

// Ok rows A at 10, A at 20 and B at 30 give A from 10 to 30 and B from 30 with no end. An address
// that comes back later starts a band of its own.
QList<HistoryDatabase::Band> HistoryDatabase::bands(const HistoryPeriod& period, int family) {
    // A band begins with each ok row whose address differs from the ok row before it.
    Query q(db_,
            (QByteArray("WITH ok AS (SELECT time, address, service, LAG(address) OVER (ORDER BY time, id) AS before"
                        "            FROM attempts WHERE outcome = 'ok' AND") +
             family_condition(has_family_, family) +
             "),"
             " starts AS (SELECT time, address, service FROM ok WHERE before IS NULL OR before <> address),"
             " spans AS (SELECT address, service, time AS first, LEAD(time) OVER (ORDER BY time) AS replaced"
             "           FROM starts)"
             " SELECT address, service, first, replaced FROM spans"
             " WHERE first < ?2 AND (replaced IS NULL OR replaced > ?1) ORDER BY first")
                .constData());
    // The period is applied to finished bands, not to the rows, so a band that began earlier keeps
    // its true start: in a period from 15 to 25, A above still shows as 10 to 30.
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    QList<Band> bands;
    // No later band means replaced is NULL, passed on as -1: the address still holds.
    while (q.step() == SQLITE_ROW)
        bands.append(Band{q.text(0), q.text(1), q.integer(2), q.is_null(3) ? -1 : q.integer(3)});
    return bands;
}

// Groups the attempts without an ok into slices counted from the period's start: with from_ms 1000
// and slice_ms 500, times 1000 to 1499 fall in slice 0 and 1700 in slice 1. Slices without
// failures do not appear.
QList<HistoryDatabase::Failures> HistoryDatabase::failures(const HistoryPeriod& period, qint64 slice_ms, int family) {
    // With min(), SQLite takes the other columns from the row that holds the minimum.
    Query q(db_, (QByteArray("SELECT min(time), max(time), count(*), service FROM attempts WHERE outcome <> 'ok' AND") +
                  kInPeriod + "AND" + family_condition(has_family_, family) + "GROUP BY (time - ?1) / ?3 ORDER BY 1")
                     .constData());
    // At least 1, since SQLite gives NULL for a division by zero and would put all rows in one
    // group.
    q.bind(1, period.from_ms).bind(2, period.to_ms).bind(3, std::max<qint64>(1, slice_ms));
    QList<Failures> slices;
    while (q.step() == SQLITE_ROW)
        slices.append(Failures{q.integer(0), q.integer(1), static_cast<int>(q.integer(2)), q.text(3)});
    return slices;
}

// A comparison is 0 or 1 in SQLite, so sum() counts the rows that match: one row each of ok,
// no_answer and gave_up gives 3, 2 and 1. Over no rows sum() is NULL, which coalesce turns into 0.
HistoryDatabase::Summary HistoryDatabase::summary(const HistoryPeriod& period, int family) {
    Query q(db_, (QByteArray("SELECT count(*), coalesce(sum(outcome <> 'no_answer'), 0),"
                             " coalesce(sum(outcome IN ('no_address', 'gave_up')), 0), coalesce(sum(changed), 0)"
                             " FROM attempts WHERE") +
                  kInPeriod + "AND" + family_condition(has_family_, family))
                     .constData());
    q.bind(1, period.from_ms).bind(2, period.to_ms);
    Summary summary;
    if (q.step() == SQLITE_ROW) summary = Summary{q.integer(0), q.integer(1), q.integer(2), q.integer(3)};
    return summary;
}

qint64 HistoryDatabase::oldest_ms() {
    Query q(db_, "SELECT min(time) FROM attempts");
    // min() over an empty table still returns a row, holding NULL, so the null test is what finds
    // it empty; -1 stands for that and for an error.
    return q.step() == SQLITE_ROW && !q.is_null(0) ? q.integer(0) : -1;
}
