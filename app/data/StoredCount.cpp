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
    // A count this transaction stored already might be in it: it must not stay behind.
    if (found == Row::Unreadable) return countNotStored(db_);
    FileStamp after = *start;
    ++after.changeCounter;  // SQLite's own arithmetic: four bytes that wrap
    // The cookie the commit leaves: a schema change earlier in this transaction moved it.
    after.schemaCookie = static_cast<std::uint32_t>(db_.queryInt64("PRAGMA schema_version", 0));
    // A row that bears the counter the commit will give was stored by this transaction.
    const bool ofThisTransaction =
        found == Row::Found && row.stamp.changeCounter == after.changeCounter;
    std::optional<std::int64_t> before;
    if (found == Row::Found && row.stamp.schemaCookie == after.schemaCookie &&
        (ofThisTransaction || row.stamp.changeCounter == start->changeCounter)) {
        before = row.rows;
    } else if (!ofThisTransaction && known_ && known_->stamp == *start) {
        before = known_->rows;
    }
    // Unknown: a row left in place bears a counter or cookie the file never shows again.
    if (!before) return Result::success();
    if (*before + delta < 0) return clear();
    // Made with the first count it keeps, in the same transaction: opening a file never
    // writes to it.
    if (found == Row::NoTable) {
        if (createTable() != SQLITE_OK) return countNotStored(db_);
        after.schemaCookie = static_cast<std::uint32_t>(db_.queryInt64("PRAGMA schema_version", 0));
    }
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
