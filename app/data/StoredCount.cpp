#include "StoredCount.h"

#include <sqlite3.h>

#include <QString>

#include "SqliteDatabase.h"
#include "SqliteStatement.h"

namespace corvilo::data {

using platform::Result;

namespace {

Result countNotStored(SqliteDatabase& db) {
    return Result::failure(QStringLiteral("無法記下資料筆數:%1").arg(db.lastError()));
}

bool tableExists(SqliteDatabase& db) {
    return db.queryInt64(
               "SELECT count(*) FROM sqlite_master "
               "WHERE type = 'table' AND name = 'corvilo_count'",
               0) == 1;
}

}  // namespace

int StoredCount::createTable() {
    known_.reset();
    // IF NOT EXISTS writes nothing, and so moves no counter, when the table is there.
    const QByteArray sql =
        QByteArray(kTableSql).replace("CREATE TABLE", "CREATE TABLE IF NOT EXISTS");
    return db_.exec(sql.constData());
}

bool StoredCount::writing() const {
    return db_.isOpen() && sqlite3_txn_state(db_.handle(), "main") == SQLITE_TXN_WRITE;
}

StoredCount::Row StoredCount::readRow(Known& row) const {
    SqliteStatement select(db_.handle(),
                           "SELECT rows, change_counter, schema_cookie FROM corvilo_count "
                           "WHERE id = 1");
    if (!select.isValid()) return tableExists(db_) ? Row::Unreadable : Row::NoTable;
    const int rc = select.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Row::None : Row::Unreadable;
    row.rows = select.columnInt64(0);
    row.stamp.changeCounter = static_cast<std::uint32_t>(select.columnInt64(1));
    row.stamp.schemaCookie = static_cast<std::uint32_t>(select.columnInt64(2));
    row.stamp.rollbackJournal = true;
    return Row::Found;
}

std::optional<std::int64_t> StoredCount::read() const {
    // Inside our own write the header still shows the file before it.
    if (writing()) return std::nullopt;
    Known row;
    // The row first: reading it takes the read lock under which the header is read.
    if (readRow(row) != Row::Found || row.rows < 0) return std::nullopt;
    const std::optional<FileStamp> now = db_.readFileStamp();
    if (!now || !now->rollbackJournal || *now != row.stamp) return std::nullopt;
    return row.rows;
}

void StoredCount::remember(std::int64_t rows) {
    known_.reset();
    if (writing()) return;
    if (const std::optional<FileStamp> now = db_.readFileStamp()) known_ = Known{rows, *now};
}

Result StoredCount::recordChange(std::int64_t delta) {
    const std::optional<FileStamp>& start = db_.writeStartStamp();
    // Without the header as the transaction found it, the counter after the commit cannot
    // be told: no count is stored, and none left that could be taken for this file's.
    if (!start || !start->rollbackJournal) return clear();
    Known row;
    const Row found = readRow(row);
    if (found == Row::NoTable) return Result::success();
    // A count this transaction stored already might be in it: it must not stay behind.
    if (found == Row::Unreadable) return countNotStored(db_);
    FileStamp after = *start;
    ++after.changeCounter;  // SQLite's own arithmetic: four bytes that wrap
    std::optional<std::int64_t> before;
    // A row of this very transaction already bears the counter the commit will give.
    if (found == Row::Found && row.stamp.schemaCookie == start->schemaCookie &&
        (row.stamp.changeCounter == start->changeCounter ||
         row.stamp.changeCounter == after.changeCounter)) {
        before = row.rows;
    } else if (known_ && known_->stamp == *start) {
        before = known_->rows;
    }
    // Unknown: the row left in place bears an older counter, which the file never shows
    // again.
    if (!before) return Result::success();
    if (*before + delta < 0) return clear();
    return write(Known{*before + delta, after});
}

Result StoredCount::write(const Known& row) {
    SqliteStatement insert(db_.handle(),
                           "INSERT OR REPLACE INTO corvilo_count "
                           "(id, rows, change_counter, schema_cookie) VALUES (1, ?1, ?2, ?3)");
    if (!insert.isValid()) return countNotStored(db_);
    insert.bind(1, row.rows);
    insert.bind(2, static_cast<std::int64_t>(row.stamp.changeCounter));
    insert.bind(3, static_cast<std::int64_t>(row.stamp.schemaCookie));
    return insert.step() == SQLITE_DONE ? Result::success() : countNotStored(db_);
}

Result StoredCount::clear() {
    if (!tableExists(db_)) return Result::success();
    return db_.exec("DELETE FROM corvilo_count") == SQLITE_OK ? Result::success()
                                                              : countNotStored(db_);
}

}  // namespace corvilo::data
