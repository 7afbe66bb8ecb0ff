#include "StoredCount.h"

#include <sqlite3.h>

#include <QString>

#include "SqliteDatabase.h"
#include "SqliteStatement.h"

namespace corvilo::data {

using platform::Result;

namespace {

constexpr const char* kSelectRowSql =
    "SELECT rows, change_counter, schema_cookie FROM corvilo_count WHERE id = 1";
constexpr const char* kWriteRowSql =
    "INSERT OR REPLACE INTO corvilo_count (id, rows, change_counter, schema_cookie) "
    "VALUES (1, ?1, ?2, ?3)";

Result countNotStored(SqliteDatabase& db) {
    return Result::failure(QStringLiteral("無法記下資料筆數:%1").arg(db.lastError()));
}

bool tableExists(SqliteDatabase& db) {
    return db.queryInt64(
               "SELECT count(*) FROM sqlite_master "
               "WHERE type = 'table' AND name = 'corvilo_count'",
               0) == 1;
}

// The statement kept in `slot`, prepared on its first use; one that could not be prepared
// (the table not made yet) is tried again the next time.
SqliteStatement& prepared(SqliteStatement& slot, SqliteDatabase& db, const char* sql) {
    if (!slot.isValid()) slot = SqliteStatement(db.handle(), sql);
    return slot;
}

}  // namespace

void StoredCount::forget() {
    known_.reset();
    settled_.reset();
    selectRow_ = SqliteStatement();
    schemaVersion_ = SqliteStatement();
    insertRow_ = SqliteStatement();
}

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
    SqliteStatement& select = prepared(selectRow_, db_, kSelectRowSql);
    const int rc = select.isValid() ? select.step() : select.prepareCode();
    if (rc == SQLITE_ROW) {
        row.rows = select.columnInt64(0);
        row.stamp.changeCounter = static_cast<std::uint32_t>(select.columnInt64(1));
        row.stamp.schemaCookie = static_cast<std::uint32_t>(select.columnInt64(2));
        row.stamp.rollbackJournal = true;
    }
    select.reset();
    if (rc == SQLITE_ROW) return Row::Found;
    if (rc == SQLITE_DONE) return Row::None;
    // The table may be gone since the statement was prepared (the write that made it was
    // rolled back, or another program dropped it): it is prepared anew next time.
    selectRow_ = SqliteStatement();
    return tableExists(db_) ? Row::Unreadable : Row::NoTable;
}

std::uint32_t StoredCount::schemaCookie() {
    SqliteStatement& pragma = prepared(schemaVersion_, db_, "PRAGMA schema_version");
    const int rc = pragma.isValid() ? pragma.step() : pragma.prepareCode();
    // 0 on a failure: a cookie no count is trusted with.
    const auto cookie = rc == SQLITE_ROW ? static_cast<std::uint32_t>(pragma.columnInt64(0)) : 0U;
    pragma.reset();
    return cookie;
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

void StoredCount::settle(std::uint32_t schemaCookie, std::optional<Known> written) {
    const std::uint64_t serial = db_.writeStart().serial;
    if (!written && settled_ && settled_->serial == serial) written = settled_->written;
    settled_ = Settled{serial, db_.totalChanges(), schemaCookie, written};
}

std::optional<std::int64_t> StoredCount::countBefore(const Known* row, const FileStamp& start,
                                                     const FileStamp& after) const {
    // A row that bears the counter the commit will give was stored by this transaction,
    // provided it stored one at all (a file copied from another may hold any counter).
    const bool wroteHere =
        settled_ && settled_->serial == db_.writeStart().serial && settled_->written.has_value();
    if (row && wroteHere && row->stamp.changeCounter == after.changeCounter) return row->rows;
    // A row as the transaction found it: the file is unchanged since it was stored.
    if (row && row->stamp == start) return row->rows;
    if (known_ && known_->stamp == start) return known_->rows;
    return std::nullopt;
}

Result StoredCount::recordChange(std::int64_t delta) {
    const std::optional<FileStamp>& start = db_.writeStartStamp();
    // Without the header as the transaction found it, the counter after the commit cannot
    // be told: no count is stored, and none left that could be taken for this file's.
    if (!start || !start->rollbackJournal) {
        Result cleared = clear();
        if (cleared) settle(schemaCookie(), std::nullopt);
        return cleared;
    }
    Known row;
    const Row found = readRow(row);
    // A count this transaction stored already might be in it: it must not stay behind.
    if (found == Row::Unreadable) return countNotStored(db_);
    FileStamp after = *start;
    ++after.changeCounter;  // SQLite's own arithmetic: four bytes that wrap
    // The cookie the commit leaves: a schema change earlier in this transaction moved it.
    after.schemaCookie = schemaCookie();
    const std::optional<std::int64_t> before =
        countBefore(found == Row::Found ? &row : nullptr, *start, after);
    // Unknown: a row left in place might bear the counter of a later commit, so it goes.
    if (!before || *before + delta < 0) {
        Result cleared = found == Row::Found ? clear() : Result::success();
        if (cleared) settle(after.schemaCookie, std::nullopt);
        return cleared;
    }
    // Made with the first count it keeps, in the same transaction: opening a file never
    // writes to it.
    if (found == Row::NoTable) {
        if (createTable() != SQLITE_OK) return countNotStored(db_);
        after.schemaCookie = schemaCookie();
    }
    const Known written{*before + delta, after};
    Result stored = write(written);
    if (stored) settle(after.schemaCookie, written);
    return stored;
}

Result StoredCount::keepForCommit() {
    const SqliteDatabase::WriteStart& start = db_.writeStart();
    const bool settledHere = settled_ && settled_->serial == start.serial;
    if (db_.totalChanges() == (settledHere ? settled_->changes : start.changesBefore)) {
        // No row changed since; a schema change (a table made) moves the cookie alone.
        if (!settledHere && !start.stamp) return Result::success();
        const std::uint32_t cookie =
            settledHere ? settled_->schemaCookie : start.stamp->schemaCookie;
        if (schemaCookie() == cookie) return Result::success();
    }
    return recordChange(0);
}

Result StoredCount::write(const Known& row) {
    SqliteStatement& insert = prepared(insertRow_, db_, kWriteRowSql);
    if (!insert.isValid()) return countNotStored(db_);
    insert.bind(1, row.rows);
    insert.bind(2, static_cast<std::int64_t>(row.stamp.changeCounter));
    insert.bind(3, static_cast<std::int64_t>(row.stamp.schemaCookie));
    const int rc = insert.step();
    insert.reset();
    if (rc == SQLITE_DONE) return Result::success();
    Result failed = countNotStored(db_);
    insertRow_ = SqliteStatement();  // prepared anew next time
    return failed;
}

Result StoredCount::clear() {
    if (!tableExists(db_)) return Result::success();
    return db_.exec("DELETE FROM corvilo_count") == SQLITE_OK ? Result::success()
                                                              : countNotStored(db_);
}

}  // namespace corvilo::data
