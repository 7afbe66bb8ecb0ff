#pragma once

#include <QString>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ContactRecord.h"
#include "FileIdentity.h"
#include "Result.h"

namespace corvilo::platform {
class FileLock;
}

namespace corvilo::data {

class SqliteDatabase;
class SqliteStatement;
class StoredCount;
class WriteTransaction;

using RowId = std::int64_t;
// The columns a change writes; the others keep what is stored.
using ColumnSet = std::bitset<kColumnCount>;

enum class SearchDirection { Forward = 1, Backward = -1 };

// The contact file: one SQLite connection to it, the check that it holds the table `data`
// with its nine columns, the prepared statements, reads by rowid or in rowid order, and
// writes that refuse to overwrite a row another program changed since it was read.
//
// It needs Qt Core only, so a command-line program can link it without the windows.
// Another program may have the file open too: writes take turns through SQLite's lock,
// waiting up to two seconds for the other writer.
class ContactStore {
public:
    ContactStore();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // Opens the data file and takes its lock. A file that is not an SQLite database, lacks
    // the table `data` or its nine columns in order, or holds a foreign `data` (see
    // SchemaCheck), is left untouched and the store stays closed: the check only reads,
    // and a hot journal is applied only under copies (see JournalGuard).
    platform::Result open(const QString& nativePath);
    void close();
    bool isOpen() const;
    const QString& filePath() const { return path_; }
    // The message for a data file that cannot be used, with the reason.
    static platform::Result unusable(const QString& nativePath, const QString& reason);

    // The stored row, or nothing when there is none (`error` then says whether the file
    // could not be read).
    std::optional<ContactRecord> read(RowId rowid, platform::Result* error = nullptr) const;
    // Every row in rowid order, read `batchSize` rows at a time so that memory stays
    // bounded whatever the size of the file; `visit` returns false to stop. No read lock
    // is held while `visit` runs: wrap the call in a ReadTransaction for one snapshot.
    platform::Result readAll(const std::function<bool(RowId, const ContactRecord&)>& visit,
                             int batchSize = 1000) const;
    // The number of rows: the count the file keeps when it still describes the file (see
    // StoredCount), else counted.
    std::int64_t count(platform::Result* error = nullptr) const;
    // The kept count alone, nothing when it no longer holds (for tests and benchmarks).
    std::optional<std::int64_t> storedCount() const;

    // The number of rows and the smallest and largest rowid, read in one snapshot.
    struct RowIdRange {
        std::int64_t count = 0;
        RowId first = 0;
        RowId last = 0;
        bool dense() const { return count == 0 || last - first + 1 == count; }
    };
    platform::Result readRowIdRange(RowIdRange& range) const;
    // The largest rowid, nothing when there is no row (`error` then says whether the file
    // could not be read). Unlike readRowIdRange, it leaves the count alone, also inside a
    // write.
    std::optional<RowId> lastRowId(platform::Result* error = nullptr) const;
    // Every rowid in order.
    platform::Result readRowIds(const std::function<void(RowId)>& visit) const;
    // Up to `limit` rowids from `from` on, in order.
    platform::Result readRowIdsFrom(RowId from, std::int64_t limit,
                                    const std::function<void(RowId)>& visit) const;
    // The rowid `offset` rows after the first one at or after `from` (forward), or before
    // the last one at or before `from` (backward); nothing past the end.
    std::optional<RowId> rowIdAtOffset(RowId from, std::int64_t offset, SearchDirection direction,
                                       platform::Result* error = nullptr) const;
    // The number of rows with a rowid from `from` up to, not including, `before`: a range
    // scan of the table's own index.
    std::int64_t countBetween(RowId from, RowId before, platform::Result* error = nullptr) const;

    // The nearest row from `from` on (forward) or back to it (backward) whose column
    // equals `value` without regard to ASCII letter case; it seeks in the column's index.
    platform::Result findNearest(int column, const QString& value, SearchDirection direction,
                                 RowId from, std::optional<RowId>& found) const;
    // The first row equal to `record` in all nine columns, exactly (letter case and NULL
    // included). It seeks in the index of the first of TP, EMAIL, ICQ, CNAME and ENAME that
    // holds a text (the numbers first: names repeat), so that its work does not grow with
    // the rows lacking that text.
    std::optional<RowId> findEqual(const ContactRecord& record,
                                   platform::Result* error = nullptr) const;
    // The same among the rows whose rowid is at most `last`: it reads only those rows of
    // the seek column's index.
    std::optional<RowId> findEqualUpTo(const ContactRecord& record, RowId last,
                                       platform::Result* error = nullptr) const;

    // Writes. Each runs in its own WriteTransaction, or joins one the caller opened on
    // this store (database()); a write that fails leaves nothing of itself behind.
    platform::Result insert(const ContactRecord& record, RowId* rowid = nullptr);
    // All rows or none.
    platform::Result insertMany(std::span<const ContactRecord> records,
                                std::vector<RowId>* rowids = nullptr);
    // The rows as part of `transaction`, which the caller began on this store's connection.
    // A failure rolls all of `transaction` back, as some of the rows may be in it then: it
    // keeps no savepoint of its own, which would copy every page a batch touches once more,
    // so that an import of many batches in one transaction costs what one batch does.
    platform::Result insertMany(WriteTransaction& transaction,
                                std::span<const ContactRecord> records,
                                std::vector<RowId>* rowids = nullptr);
    // Writes `changed` columns of `values` into the row, provided the row still holds
    // `lastRead`; refused when the row was changed or deleted since.
    platform::Result update(RowId rowid, const ContactRecord& lastRead, const ContactRecord& values,
                            ColumnSet changed = ColumnSet().set());
    // Removes the row, provided it still holds `lastRead`; a row already gone is done.
    platform::Result remove(RowId rowid, const ContactRecord& lastRead);

    // The longest text, in characters, each column of the shipped data file takes.
    static int columnLimit(int column);
    // The first column whose text is longer than its limit, if any.
    static std::optional<int> firstColumnOverLimit(const ContactRecord& record);

    // Moves whenever another connection commits a change to the file; -1 when closed.
    long long dataVersion() const;
    // The same without waiting while another program holds the file locked for writing:
    // nothing then (and when closed).
    std::optional<long long> dataVersionWithoutWaiting() const;
    // The file at the path is still the one opened (not deleted or replaced).
    platform::Result checkFileStillThere() const;

    // The connection, for programs that keep tables of their own in the same file; their
    // writes go inside a WriteTransaction on it.
    SqliteDatabase& database() { return *db_; }

private:
    struct Statements;
    enum class GoneRow { Refuse, Done };
    using RowWrite = std::function<int(const ContactRecord&)>;

    // Pragmas and indexes, written only to a file that passed the check.
    platform::Result prepareForWrites();
    void createMissingSearchIndexes();
    // The last statement changed exactly one row.
    platform::Result checkOneRowChanged(const char* what) const;
    platform::Result prepareStatements();
    platform::Result insertRows(std::span<const ContactRecord> records, std::vector<RowId>& rowids);
    // Runs `change` in a write transaction after checking that the row still holds `lastRead`.
    platform::Result changeCheckedRow(RowId rowid, const ContactRecord& lastRead, const char* what,
                                      GoneRow gone,
                                      const std::function<platform::Result()>& change);
    // Whether the file's limits accept `values` when a U+0000 hides their rest.
    platform::Result checkLimitsBeyondNul(const char* what, const ContactRecord& values,
                                          const RowWrite& write);
    int insertRow(const ContactRecord& values);
    // The UPDATE that writes the `changed` columns, prepared once; null when it cannot be.
    SqliteStatement* updateStatement(ColumnSet changed);
    // Runs `statement` (see updateStatement) on the row; an SQLite result code.
    static int writeUpdate(SqliteStatement& statement, ColumnSet changed, RowId rowid,
                           const ContactRecord& values);
    // Reads up to `batchSize` rows into the first `filled` entries of `batch`, reusing them.
    platform::Result readBatch(RowId from, int batchSize,
                               std::vector<std::pair<RowId, ContactRecord>>& batch,
                               size_t& filled) const;
    // The file is still the one opened, and it accepts writes.
    platform::Result checkWritable(const char* what) const;
    platform::Result storeError(const char* what) const;
    // Under a read lock: the stored count when it still holds, else count(*).
    std::int64_t exactCount(int& rc) const;

    QString path_;
    std::unique_ptr<platform::FileLock> lock_;  // outlives db_: see open()
    std::unique_ptr<SqliteDatabase> db_;
    std::unique_ptr<Statements> statements_;
    std::unique_ptr<StoredCount> storedCount_;
    std::optional<platform::FileIdentity> identity_;  // the file opened, to notice a swap
};

}  // namespace corvilo::data
