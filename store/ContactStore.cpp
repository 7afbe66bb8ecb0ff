#include "ContactStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <map>

#include "FileAccess.h"
#include "FileLock.h"
#include "JournalGuard.h"
#include "ReadTransaction.h"
#include "Savepoint.h"
#include "SchemaCheck.h"
#include "SearchIndexes.h"
#include "SqliteDatabase.h"
#include "SqliteFailure.h"
#include "SqliteStatement.h"
#include "StoredCount.h"
#include "WriteTransaction.h"

namespace corvilo::data {

using platform::Result;

namespace {

constexpr const char* kColumnList = "CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK";

Result notOpen() {
    return Result::failure(QStringLiteral("資料檔沒有開啟。"));
}

QByteArray columnName(int column) {
    return kColumnNames[static_cast<size_t>(column)].toLatin1();
}

QByteArray findSql(int column, SearchDirection direction) {
    const bool forward = direction == SearchDirection::Forward;
    // COLLATE NOCASE in the query itself lets SQLite seek in the NOCASE index, and the
    // index's trailing rowid serves the range and the order.
    return "SELECT rowid FROM data WHERE " + columnName(column) +
           " = ?1 COLLATE NOCASE AND rowid " + (forward ? ">=" : "<=") + " ?2 ORDER BY rowid " +
           (forward ? "ASC" : "DESC") + " LIMIT 1";
}

// The columns with a NOCASE index, in the order findEqual tries them to seek on: a
// telephone number, an e-mail address or an ICQ number is seldom shared, while names
// repeat in a large book, and the lookup reads every stored row equal to its seek value.
constexpr std::array<int, kSearchIndexes.size()> kIndexedColumns{kTp, kEmail, kIcq, kCName, kEName};
static_assert(std::all_of(kIndexedColumns.begin(), kIndexedColumns.end(),
                          [](int column) {
                              return std::any_of(kSearchIndexes.begin(), kSearchIndexes.end(),
                                                 [column](const SearchIndex& index) {
                                                     return index.column == column;
                                                 });
                          }),
              "findEqual seeks only in columns with a search index");
constexpr size_t kCNameSeek = 3;
static_assert(kIndexedColumns[kCNameSeek] == kCName);

// Equal in every column, exactly, with a rowid up to ?10. The seek column's NOCASE index
// narrows the search to the rows equal without regard to letter case, which are then
// compared exactly; a NULL there is found through the same index, and the index's trailing
// rowid bounds the range read.
QByteArray findEqualSql(int seekColumn, bool seekIsNull) {
    const QByteArray seek = columnName(seekColumn);
    const QByteArray parameter = "?" + QByteArray::number(seekColumn + 1);
    QByteArray sql = "SELECT rowid FROM data WHERE ";
    sql += seekIsNull ? seek + " IS NULL"
                      : seek + " = " + parameter + " COLLATE NOCASE AND " + seek + " = " +
                            parameter + " COLLATE BINARY";
    for (int column = 0; column < kColumnCount; ++column) {
        if (column == seekColumn) continue;
        sql += " AND " + columnName(column) + " IS ?" + QByteArray::number(column + 1) +
               " COLLATE BINARY";
    }
    return sql + " AND rowid <= ?10 ORDER BY rowid LIMIT 1";
}

// The statement of findEqual that suits `record`: the first indexed column that holds a
// text seeks, so that a book of contacts with no telephone (a name only, say) is not
// compared row by row; a record with none of them seeks on CNAME.
size_t findEqualStatementFor(const ContactRecord& record) {
    for (size_t i = 0; i < kIndexedColumns.size(); ++i) {
        if (!record[kIndexedColumns[i]].isEmpty()) return i;
    }
    return record[kCName].isNull() ? kIndexedColumns.size() : kCNameSeek;
}

// One statement for each indexed column seeking on its value, and one seeking on a NULL
// CNAME.
using FindEqualStatements = std::array<SqliteStatement, kIndexedColumns.size() + 1>;

bool prepareFindEqual(sqlite3* db, FindEqualStatements& find) {
    bool valid = true;
    for (size_t i = 0; i <= kIndexedColumns.size(); ++i) {
        const bool nullCName = i == kIndexedColumns.size();
        find[i] =
            SqliteStatement(db, findEqualSql(nullCName ? kCName : kIndexedColumns[i], nullCName));
        valid = valid && find[i].isValid();
    }
    return valid;
}

QByteArray updateSql(ColumnSet changed) {
    QByteArray sql = "UPDATE data SET ";
    int bound = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (!changed.test(static_cast<size_t>(column))) continue;
        if (bound++ > 0) sql += ", ";
        sql += columnName(column) + " = ?" + QByteArray::number(bound);
    }
    return sql + " WHERE rowid = ?" + QByteArray::number(bound + 1);
}

// Characters as SQLite's length() counts them: code points, a surrogate pair being one.
qsizetype characterCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) ++count;
    }
    return count;
}

ContactRecord readRecord(const SqliteStatement& statement, int firstColumn) {
    ContactRecord record;
    for (int column = 0; column < kColumnCount; ++column)
        record[column] = statement.columnText(firstColumn + column);
    return record;
}

}  // namespace

struct ContactStore::Statements {
    SqliteStatement fetch;
    SqliteStatement insert;
    SqliteStatement remove;
    SqliteStatement readBatch;
    SqliteStatement rowIdsFrom;
    std::array<SqliteStatement, 2> rowIdAtOffset;  // forward, backward
    SqliteStatement countBetween;
    FindEqualStatements findEqual;
    std::array<SqliteStatement, kColumnCount> findForward;
    std::array<SqliteStatement, kColumnCount> findBackward;
    // An UPDATE for each set of changed columns met so far, prepared at its first use.
    std::map<unsigned long, SqliteStatement> updates;
};

ContactStore::ContactStore()
    : db_(std::make_unique<SqliteDatabase>()), storedCount_(std::make_unique<StoredCount>(*db_)) {
    // Every write transaction on the connection keeps the count true, also one that only
    // writes tables of another part of the program (the sync's state).
    db_->setBeforeCommit([this] { return storedCount_->keepForCommit(); });
}

ContactStore::~ContactStore() {
    close();
}

Result ContactStore::unusable(const QString& nativePath, const QString& reason) {
    return Result::failure(QStringLiteral("無法使用資料檔 %1:\n%2").arg(nativePath, reason));
}

Result ContactStore::open(const QString& nativePath) {
    close();
    path_ = nativePath;
    // The lock goes first and is released last: closing a descriptor of the file drops the
    // POSIX locks SQLite holds on it.
    lock_ = std::make_unique<platform::FileLock>(nativePath);
    // Nothing is written before the whole check has passed: the check only reads, and a
    // hot journal, which SQLite applies on the first read, is applied under copies.
    JournalGuard guard(nativePath);
    Result result = guard.prepare();
    if (result) {
        const int rc = db_->open(nativePath);
        result = rc == SQLITE_OK ? SchemaCheck::run(*db_, guard.active())
                                 : Result::failure(sqliteFailureReason(rc, errno));
        result = guard.finish(result, [this] { db_->close(); });
    }
    if (result) result = prepareForWrites();
    if (result) result = prepareStatements();
    if (!result) {
        close();
        return unusable(nativePath, result.error());
    }
    identity_ = platform::FileIdentity::of(nativePath);
    return Result::success();
}

Result ContactStore::prepareForWrites() {
    if (db_->isReadOnly()) return Result::success();
    // Full durability, for this connection.
    db_->exec("PRAGMA synchronous = FULL");
    // The rollback journal is kept as found (DELETE). Any other mode is switched to it:
    // WAL keeps -wal and -shm files beside the data file, TRUNCATE and PERSIST keep the
    // journal file there, so the uninstaller's folder could not be removed and a copy of
    // data.mdb alone would miss saves; MEMORY and OFF break the promise that a reported
    // save survives a crash.
    SqliteStatement mode(db_->handle(), "PRAGMA journal_mode");
    if (mode.isValid() && mode.step() == SQLITE_ROW &&
        mode.columnText(0).compare(u"delete", Qt::CaseInsensitive) != 0) {
        mode.reset();
        if (db_->exec("PRAGMA journal_mode = DELETE") != SQLITE_OK) {
            return Result::failure(
                QStringLiteral("無法把資料檔改回一般的日誌模式:%1")
                    .arg(sqliteFailureReason(sqlite3_extended_errcode(db_->handle()), errno)));
        }
    }
    mode.reset();
    createMissingSearchIndexes();
    return Result::success();
}

void ContactStore::createMissingSearchIndexes() {
    // A data file made elsewhere may lack the search indexes; they are made once, on a file
    // that passed the check, all in one transaction (whose commit also keeps the count), and
    // only when one is missing: every other open stays without a write.
    int present = 0;
    for (const SearchIndex& index : kSearchIndexes) {
        SqliteStatement find(db_->handle(),
                             "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
        find.bind(1, QString::fromLatin1(index.name));
        present += find.isValid() && find.step() == SQLITE_ROW ? 1 : 0;
    }
    if (present == static_cast<int>(kSearchIndexes.size())) return;
    // Without them the file still works, only its searches scan: a file another writer
    // holds is left as it is, and the next open tries again.
    WriteTransaction transaction(*db_);
    if (!transaction.begin()) return;
    for (const SearchIndex& index : kSearchIndexes) {
        if (db_->exec(createSearchIndexSql(index).constData()) != SQLITE_OK) return;
    }
    // A commit that fails rolls back: the searches scan, and the next open tries again.
    static_cast<void>(transaction.commit());
}

void ContactStore::close() {
    statements_.reset();
    storedCount_->forget();
    db_->close();
    lock_.reset();
    identity_.reset();
}

bool ContactStore::isOpen() const {
    return statements_ != nullptr;
}

Result ContactStore::prepareStatements() {
    auto statements = std::make_unique<Statements>();
    sqlite3* db = db_->handle();
    bool valid = true;
    statements->fetch =
        SqliteStatement(db, QByteArray("SELECT ") + kColumnList + " FROM data WHERE rowid = ?1");
    statements->insert = SqliteStatement(db, QByteArray("INSERT INTO data (") + kColumnList +
                                                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    statements->remove = SqliteStatement(db, "DELETE FROM data WHERE rowid = ?1");
    statements->readBatch =
        SqliteStatement(db, QByteArray("SELECT rowid, ") + kColumnList +
                                " FROM data WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2");
    statements->rowIdsFrom =
        SqliteStatement(db, "SELECT rowid FROM data WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2");
    statements->rowIdAtOffset[0] = SqliteStatement(
        db, "SELECT rowid FROM data WHERE rowid >= ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    statements->rowIdAtOffset[1] = SqliteStatement(
        db, "SELECT rowid FROM data WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1 OFFSET ?2");
    statements->countBetween =
        SqliteStatement(db, "SELECT count(*) FROM data WHERE rowid >= ?1 AND rowid < ?2");
    valid = valid && statements->rowIdsFrom.isValid() && statements->rowIdAtOffset[0].isValid() &&
            statements->rowIdAtOffset[1].isValid() && statements->countBetween.isValid();
    valid = valid && prepareFindEqual(db, statements->findEqual);
    valid = valid && statements->fetch.isValid() && statements->insert.isValid() &&
            statements->remove.isValid() && statements->readBatch.isValid();
    // Every column can be found; the five searched ones are indexed.
    for (int column = 0; column < kColumnCount; ++column) {
        auto& forward = statements->findForward[static_cast<size_t>(column)];
        auto& backward = statements->findBackward[static_cast<size_t>(column)];
        forward = SqliteStatement(db, findSql(column, SearchDirection::Forward));
        backward = SqliteStatement(db, findSql(column, SearchDirection::Backward));
        valid = valid && forward.isValid() && backward.isValid();
    }
    if (!valid) return Result::failure(sqliteFailureReason(sqlite3_errcode(db), errno));
    statements_ = std::move(statements);
    return Result::success();
}

std::optional<ContactRecord> ContactStore::read(RowId rowid, Result* error) const {
    if (error) *error = Result::success();
    if (!isOpen()) {
        if (error) *error = notOpen();
        return std::nullopt;
    }
    SqliteStatement& fetch = statements_->fetch;
    fetch.reset();
    fetch.bind(1, static_cast<std::int64_t>(rowid));
    std::optional<ContactRecord> record;
    const int rc = fetch.step();
    if (rc == SQLITE_ROW) record = readRecord(fetch, 0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && error) *error = storeError("讀取");
    fetch.reset();
    return record;
}

Result ContactStore::readAll(const std::function<bool(RowId, const ContactRecord&)>& visit,
                             int batchSize) const {
    if (!isOpen()) return notOpen();
    batchSize = std::max(1, batchSize);
    // The batch's texts are decoded into the memory of the batch before, so that reading
    // a large file allocates little once the first batch is read.
    std::vector<std::pair<RowId, ContactRecord>> batch;
    batch.reserve(static_cast<size_t>(batchSize));
    RowId from = std::numeric_limits<RowId>::min();
    for (;;) {
        size_t filled = 0;
        if (Result read = readBatch(from, batchSize, batch, filled); !read) return read;
        for (size_t i = 0; i < filled; ++i) {
            if (!visit(batch[i].first, batch[i].second)) return Result::success();
        }
        if (filled < static_cast<size_t>(batchSize) ||
            batch[filled - 1].first == std::numeric_limits<RowId>::max()) {
            return Result::success();
        }
        from = batch[filled - 1].first + 1;
    }
}

Result ContactStore::readBatch(RowId from, int batchSize,
                               std::vector<std::pair<RowId, ContactRecord>>& batch,
                               size_t& filled) const {
    SqliteStatement& select = statements_->readBatch;
    select.reset();
    select.bind(1, static_cast<std::int64_t>(from));
    select.bind(2, static_cast<std::int64_t>(batchSize));
    int rc = select.step();
    for (; rc == SQLITE_ROW; rc = select.step()) {
        if (filled == batch.size()) batch.emplace_back();
        auto& [rowid, record] = batch[filled++];
        rowid = select.columnInt64(0);
        for (int column = 0; column < kColumnCount; ++column)
            select.readText(column + 1, record[column]);
    }
    Result result = rc == SQLITE_DONE ? Result::success() : storeError("讀取");
    // Reset before the rows are visited, so that no read lock is held meanwhile.
    select.reset();
    return result;
}

std::int64_t ContactStore::count(Result* error) const {
    int rc = SQLITE_MISUSE;
    std::int64_t rows = 0;
    if (isOpen()) {
        ReadTransaction snapshot(*db_);
        rows = snapshot.result() ? exactCount(rc) : 0;
    }
    if (error)
        *error =
            rc == SQLITE_OK ? Result::success() : Result::failure(sqliteFailureReason(rc, errno));
    return rows;
}

Result ContactStore::readRowIdRange(RowIdRange& range) const {
    if (!isOpen()) return notOpen();
    ReadTransaction snapshot(*db_);
    if (!snapshot.result()) return snapshot.result();
    int rc = SQLITE_OK;
    const auto query = [&](const char* sql) {
        return rc == SQLITE_OK ? db_->queryInt64(sql, 0, &rc) : 0;
    };
    range.count = exactCount(rc);
    range.first = query("SELECT min(rowid) FROM data");
    range.last = query("SELECT max(rowid) FROM data");
    return rc == SQLITE_OK ? Result::success() : Result::failure(sqliteFailureReason(rc, errno));
}

std::optional<RowId> ContactStore::lastRowId(Result* error) const {
    if (error) *error = Result::success();
    if (!isOpen()) {
        if (error) *error = notOpen();
        return std::nullopt;
    }
    SqliteStatement last(db_->handle(), "SELECT rowid FROM data ORDER BY rowid DESC LIMIT 1");
    const int rc = last.isValid() ? last.step() : last.prepareCode();
    if (rc == SQLITE_ROW) return last.columnInt64(0);
    if (rc != SQLITE_DONE && error) *error = storeError("讀取");
    return std::nullopt;
}

std::optional<std::int64_t> ContactStore::storedCount() const {
    if (!isOpen()) return std::nullopt;
    ReadTransaction snapshot(*db_);
    return snapshot.result() ? storedCount_->read() : std::nullopt;
}

std::int64_t ContactStore::exactCount(int& rc) const {
    rc = SQLITE_OK;
    if (const std::optional<std::int64_t> stored = storedCount_->read()) return *stored;
    const std::int64_t rows = db_->queryInt64("SELECT count(*) FROM data", 0, &rc);
    if (rc == SQLITE_OK) storedCount_->remember(rows);
    return rows;
}

Result ContactStore::readRowIds(const std::function<void(RowId)>& visit) const {
    if (!isOpen()) return notOpen();
    SqliteStatement scan(db_->handle(), "SELECT rowid FROM data ORDER BY rowid");
    int rc = scan.isValid() ? scan.step() : scan.prepareCode();
    for (; rc == SQLITE_ROW; rc = scan.step()) visit(scan.columnInt64(0));
    return rc == SQLITE_DONE ? Result::success() : Result::failure(sqliteFailureReason(rc, errno));
}

Result ContactStore::readRowIdsFrom(RowId from, std::int64_t limit,
                                    const std::function<void(RowId)>& visit) const {
    if (!isOpen()) return notOpen();
    SqliteStatement& scan = statements_->rowIdsFrom;
    scan.reset();
    scan.bind(1, static_cast<std::int64_t>(from));
    scan.bind(2, limit);
    int rc = scan.step();
    for (; rc == SQLITE_ROW; rc = scan.step()) visit(scan.columnInt64(0));
    scan.reset();
    return rc == SQLITE_DONE ? Result::success() : Result::failure(sqliteFailureReason(rc, errno));
}

std::optional<RowId> ContactStore::rowIdAtOffset(RowId from, std::int64_t offset,
                                                 SearchDirection direction, Result* error) const {
    if (error) *error = Result::success();
    if (!isOpen()) {
        if (error) *error = notOpen();
        return std::nullopt;
    }
    SqliteStatement& select =
        statements_->rowIdAtOffset[direction == SearchDirection::Forward ? 0 : 1];
    select.reset();
    select.bind(1, static_cast<std::int64_t>(from));
    select.bind(2, offset);
    std::optional<RowId> rowid;
    const int rc = select.step();
    if (rc == SQLITE_ROW) rowid = select.columnInt64(0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && error) *error = storeError("讀取");
    select.reset();
    return rowid;
}

std::int64_t ContactStore::countBetween(RowId from, RowId before, Result* error) const {
    if (error) *error = Result::success();
    if (!isOpen()) {
        if (error) *error = notOpen();
        return 0;
    }
    SqliteStatement& count = statements_->countBetween;
    count.reset();
    count.bind(1, static_cast<std::int64_t>(from));
    count.bind(2, static_cast<std::int64_t>(before));
    const int rc = count.step();
    const std::int64_t rows = rc == SQLITE_ROW ? count.columnInt64(0) : 0;
    if (rc != SQLITE_ROW && error) *error = storeError("讀取");
    count.reset();
    return rows;
}

Result ContactStore::findNearest(int column, const QString& value, SearchDirection direction,
                                 RowId from, std::optional<RowId>& found) const {
    found.reset();
    if (!isOpen()) return notOpen();
    if (column < 0 || column >= kColumnCount)
        return Result::failure(QStringLiteral("沒有這個欄位。"));
    auto& statements = direction == SearchDirection::Forward ? statements_->findForward
                                                             : statements_->findBackward;
    SqliteStatement& find = statements[static_cast<size_t>(column)];
    find.reset();
    find.bind(1, value);
    find.bind(2, static_cast<std::int64_t>(from));
    const int rc = find.step();
    if (rc == SQLITE_ROW) found = find.columnInt64(0);
    find.reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Result::success() : storeError("搜尋");
}

std::optional<RowId> ContactStore::findEqual(const ContactRecord& record, Result* error) const {
    return findEqualUpTo(record, std::numeric_limits<RowId>::max(), error);
}

std::optional<RowId> ContactStore::findEqualUpTo(const ContactRecord& record, RowId last,
                                                 Result* error) const {
    if (error) *error = Result::success();
    if (!isOpen()) {
        if (error) *error = notOpen();
        return std::nullopt;
    }
    SqliteStatement& find = statements_->findEqual[findEqualStatementFor(record)];
    find.reset();
    for (int column = 0; column < kColumnCount; ++column) find.bind(column + 1, record[column]);
    find.bind(kColumnCount + 1, static_cast<std::int64_t>(last));
    std::optional<RowId> found;
    const int rc = find.step();
    if (rc == SQLITE_ROW) found = find.columnInt64(0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && error) *error = storeError("搜尋");
    find.reset();
    return found;
}

Result ContactStore::insert(const ContactRecord& record, RowId* rowid) {
    std::vector<RowId> rowids;
    Result inserted = insertMany(std::span(&record, 1), &rowids);
    if (inserted && rowid) *rowid = rowids.front();
    return inserted;
}

Result ContactStore::insertMany(std::span<const ContactRecord> records,
                                std::vector<RowId>* rowids) {
    if (!isOpen()) return notOpen();
    if (Result writable = checkWritable("新增"); !writable) return writable;
    std::vector<RowId> stored;
    stored.reserve(records.size());
    WriteTransaction transaction(*db_);
    if (!transaction.begin()) return storeError("新增");
    if (Result inserted = insertRows(records, stored); !inserted) return inserted;
    if (!storedCount_->recordChange(static_cast<std::int64_t>(stored.size())))
        return storeError("新增");
    if (!transaction.commit()) return storeError("新增");
    if (rowids) *rowids = std::move(stored);
    return Result::success();
}

Result ContactStore::insertMany(WriteTransaction& transaction,
                                std::span<const ContactRecord> records,
                                std::vector<RowId>* rowids) {
    if (!isOpen()) return notOpen();
    if (!transaction.isActive()) return Result::failure(QStringLiteral("資料檔的寫入沒有開始。"));
    Result result = checkWritable("新增");
    std::vector<RowId> stored;
    stored.reserve(records.size());
    if (result) result = insertRows(records, stored);
    if (result && !storedCount_->recordChange(static_cast<std::int64_t>(stored.size())))
        result = storeError("新增");
    if (!result) transaction.rollback();
    if (result && rowids) *rowids = std::move(stored);
    return result;
}

Result ContactStore::insertRows(std::span<const ContactRecord> records,
                                std::vector<RowId>& rowids) {
    const RowWrite write = [this](const ContactRecord& values) { return insertRow(values); };
    for (const ContactRecord& record : records) {
        if (Result fits = checkLimitsBeyondNul("新增", record, write); !fits) return fits;
        if (insertRow(record) != SQLITE_DONE) return storeError("新增");
        if (Result written = checkOneRowChanged("新增"); !written) return written;
        rowids.push_back(db_->lastInsertRowId());
    }
    return Result::success();
}

int ContactStore::insertRow(const ContactRecord& values) {
    SqliteStatement& insert = statements_->insert;
    insert.reset();
    for (int column = 0; column < kColumnCount; ++column) insert.bind(column + 1, values[column]);
    const int rc = insert.step();
    insert.reset();
    return rc;
}

Result ContactStore::update(RowId rowid, const ContactRecord& lastRead, const ContactRecord& values,
                            ColumnSet changed) {
    if (!isOpen()) return notOpen();
    if (Result writable = checkWritable("修改"); !writable) return writable;
    // Only the columns that changed are written: a value another program stored in a form
    // we cannot show faithfully stays as it is unless it is edited.
    if (changed.none()) return Result::success();
    return changeCheckedRow(rowid, lastRead, "修改", GoneRow::Refuse, [&]() -> Result {
        SqliteStatement* statement = updateStatement(changed);
        if (!statement) return storeError("修改");
        const RowWrite updateRow = [&](const ContactRecord& written) {
            return writeUpdate(*statement, changed, rowid, written);
        };
        if (Result fits = checkLimitsBeyondNul("修改", values, updateRow); !fits) return fits;
        if (updateRow(values) != SQLITE_DONE) return storeError("修改");
        if (Result changed = checkOneRowChanged("修改"); !changed) return changed;
        // The count is the same, but the change counter moves on: the kept count goes
        // with it, or the next add or delete would find it stale.
        return storedCount_->recordChange(0) ? Result::success() : storeError("修改");
    });
}

int ContactStore::writeUpdate(SqliteStatement& statement, ColumnSet changed, RowId rowid,
                              const ContactRecord& values) {
    statement.reset();
    int index = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (changed.test(static_cast<size_t>(column))) statement.bind(++index, values[column]);
    }
    statement.bind(index + 1, static_cast<std::int64_t>(rowid));
    const int rc = statement.step();
    statement.reset();
    return rc;
}

SqliteStatement* ContactStore::updateStatement(ColumnSet changed) {
    auto [entry, added] = statements_->updates.try_emplace(changed.to_ulong());
    if (added) entry->second = SqliteStatement(db_->handle(), updateSql(changed));
    if (entry->second.isValid()) return &entry->second;
    // Not kept, so that the next edit tries again.
    statements_->updates.erase(entry);
    return nullptr;
}

Result ContactStore::remove(RowId rowid, const ContactRecord& lastRead) {
    if (!isOpen()) return notOpen();
    if (Result writable = checkWritable("刪除"); !writable) return writable;
    // A row another program deleted already is simply gone; one it changed is kept.
    return changeCheckedRow(rowid, lastRead, "刪除", GoneRow::Done, [&]() -> Result {
        SqliteStatement& remove = statements_->remove;
        remove.reset();
        remove.bind(1, static_cast<std::int64_t>(rowid));
        const int rc = remove.step();
        remove.reset();
        if (rc != SQLITE_DONE) return storeError("刪除");
        if (Result removed = checkOneRowChanged("刪除"); !removed) return removed;
        return storedCount_->recordChange(-1) ? Result::success() : storeError("刪除");
    });
}

Result ContactStore::changeCheckedRow(RowId rowid, const ContactRecord& lastRead, const char* what,
                                      GoneRow gone, const std::function<Result()>& change) {
    // Another program may have changed or deleted the row since it was read, or deleted
    // it and stored a new contact under the same rowid; writing by rowid alone would then
    // overwrite that contact. So the row is checked and changed in one write transaction.
    WriteTransaction transaction(*db_);
    if (!transaction.begin()) return storeError(what);
    Result readError = Result::success();
    const std::optional<ContactRecord> stored = read(rowid, &readError);
    if (!readError) return storeError(what);
    if (!stored) {
        if (gone == GoneRow::Done)
            return transaction.commit() ? Result::success() : storeError(what);
        return Result::failure(QStringLiteral("這筆資料已被其他程式刪除,這項變更沒有寫入。"));
    }
    if (*stored != lastRead) {
        return Result::failure(
            QStringLiteral("這筆資料已被其他程式修改,這項變更沒有寫入;請重新讀取後再試。"));
    }
    if (Result changed = change(); !changed) return changed;
    return transaction.commit() ? Result::success() : storeError(what);
}

Result ContactStore::checkLimitsBeyondNul(const char* what, const ContactRecord& values,
                                          const RowWrite& write) {
    // SQLite's length() counts only up to a U+0000, so the file's length limits would let
    // any text pass behind one. Such a row is first written with each U+0000 read as a
    // blank, to hear what the limits say, and that write is undone.
    const auto holdsNul = [](const QString& value) { return value.contains(QChar(u'\0')); };
    if (std::none_of(values.values.begin(), values.values.end(), holdsNul))
        return Result::success();
    ContactRecord blanked = values;
    for (QString& value : blanked.values) value.replace(QChar(u'\0'), QChar(u' '));
    Savepoint probe(*db_);
    if (!probe.begin()) return storeError(what);
    return write(blanked) == SQLITE_DONE ? Result::success() : storeError(what);
}

Result ContactStore::checkOneRowChanged(const char* what) const {
    // A statement that reports success yet changed no row (a rule of another program in
    // the file, say) has not stored anything: that is a refused save, never a done one.
    if (sqlite3_changes(db_->handle()) == 1) return Result::success();
    return Result::failure(QStringLiteral("資料庫沒有%1這筆資料:資料檔沒有接受這項變更。")
                               .arg(QString::fromUtf8(what)));
}

int ContactStore::columnLimit(int column) {
    return column == kRemark ? 65535 : 255;
}

std::optional<int> ContactStore::firstColumnOverLimit(const ContactRecord& record) {
    for (int column = 0; column < kColumnCount; ++column) {
        // A text never has more characters than UTF-16 units: most need no count.
        const QString& text = record[column];
        if (text.size() > columnLimit(column) && characterCount(text) > columnLimit(column))
            return column;
    }
    return std::nullopt;
}

long long ContactStore::dataVersion() const {
    return db_->isOpen() ? db_->queryInt64("PRAGMA data_version", -1) : -1;
}

std::optional<long long> ContactStore::dataVersionWithoutWaiting() const {
    if (!db_->isOpen()) return std::nullopt;
    int rc = SQLITE_OK;
    const long long version = db_->queryInt64WithoutWaiting("PRAGMA data_version", -1, &rc);
    return rc == SQLITE_OK ? std::optional(version) : std::nullopt;
}

Result ContactStore::checkFileStillThere() const {
    if (platform::FileIdentity::of(path_) == identity_) return Result::success();
    // Writing on would go into a file that is no longer reachable by its name: refuse.
    return Result::failure(
        QStringLiteral("資料檔 %1 已被刪除或取代,這項變更沒有寫入。").arg(path_));
}

Result ContactStore::checkWritable(const char* what) const {
    if (Result there = checkFileStillThere(); !there) return there;
    // A write SQLite starts into a file that refuses it leaves a journal it cannot roll
    // back, and every later read fails until the file can be written again. Asking first
    // keeps the file readable meanwhile.
    if (platform::FileAccess::canWrite(path_)) return Result::success();
    return Result::failure(
        QStringLiteral("資料庫無法%1這筆資料:資料檔 %2 目前不能寫入(唯讀或沒有權限)。")
            .arg(QString::fromUtf8(what), path_));
}

Result ContactStore::storeError(const char* what) const {
    return Result::failure(
        QStringLiteral("資料庫無法%1這筆資料:%2").arg(QString::fromUtf8(what), db_->lastError()));
}

}  // namespace corvilo::data
