#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "ContactRecord.h"
#include "FileIdentity.h"
#include "PositionMap.h"
#include "Result.h"

namespace platform {
class FileLock;
}

namespace corvilo::data {

class SqliteDatabase;

// The ordered, positioned, updatable view of all rows of the table `data`.
//
// Rows come in rowid order. The cursor stands on one row (its Bookmark, counted from 1),
// before the first (BOF) or past the last (EOF); on an empty table both are true. Only the
// position map (rowids, kept as runs) is held in memory; a row's text is read when it is
// shown, so every command costs the same at ten rows and at a million.
//
// Bound views read the current row through value() and write a pending edit through
// setValue(); currentChanged() tells them to show the current row again, rowsReset()
// that the set of rows changed.
class RecordCursor : public QObject {
    Q_OBJECT

public:
    explicit RecordCursor(QObject* parent = nullptr);
    ~RecordCursor() override;
    Q_DISABLE_COPY_MOVE(RecordCursor)

    // Opens the data file. The file is checked first: a file that is not an SQLite
    // database, or lacks the table `data` or its nine columns in order, is left untouched
    // and the cursor stays closed, as over an empty table.
    platform::Result open(const QString& nativePath);
    void close();
    bool isOpen() const;
    const QString& filePath() const { return path_; }

    bool bof() const;
    bool eof() const;
    // The current row's position, 1 to recordCount(); nothing without a stored current row
    // (also while a new row is pending).
    std::optional<std::int64_t> bookmark() const;
    // Moves to a position; one outside 1 to recordCount() fails and the position stays.
    platform::Result setBookmark(std::int64_t position);
    std::int64_t recordCount() const;

    platform::Result moveFirst();
    platform::Result movePrevious();
    platform::Result moveNext();
    platform::Result moveLast();

    // Starts a new, empty row that becomes current; nothing is stored yet.
    platform::Result addNew();
    // Stores the pending new or changed row; fails when the store refuses it, and the
    // pending edit then stays as it was.
    platform::Result update();
    // Stops pending asynchronous work; the cursor does none, so nothing changes.
    platform::Result cancel();
    // Removes the current row from the table.
    platform::Result deleteCurrent();
    // Reads the rows again and stands on the first row. A data file that was deleted or
    // replaced since it was opened, or could not be opened, is opened afresh.
    platform::Result requery();
    // Reopens from the record source: a pending row is dropped, the cursor stands on the
    // first row.
    platform::Result refresh();

    enum class Direction { Forward = 1, Backward = -1 };
    // Finds the first row matching `column='text'` walking forward from the current row,
    // or backward from it (from the last row when past the last). With no match the cursor
    // ends at EOF (forward) or BOF (backward). A criterion that does not parse fails and
    // the cursor does not move.
    platform::Result find(const QString& criterion, Direction direction);

    // The current row's value of a column, pending edits included; empty without a row.
    QString value(int column) const;
    // Writes a column of the current row into its pending edit, starting one if needed.
    platform::Result setValue(int column, const QString& text);
    bool hasPendingEdit() const { return pending_.has_value(); }
    bool isAddingNew() const { return pending_ && pending_->isNew; }

    // A stored row by position, for the grid; nothing outside 1 to recordCount().
    std::optional<ContactRecord> rowAt(std::int64_t position) const;

    // Bytes the cursor holds for its position map (for the benchmarks).
    std::size_t mapMemoryBytes() const { return map_.memoryBytes(); }

Q_SIGNALS:
    void currentChanged();
    void rowsReset();

private:
    struct PendingEdit {
        bool isNew = false;
        ContactRecord values;
        std::array<bool, kColumnCount> changed{};
    };
    struct Statements;
    struct StoredRow {
        std::optional<ContactRecord> record;  // nothing when the row is not in the file
        bool error = false;                   // the file could not be read
    };

    platform::Result checkSchema();
    platform::Result prepareStatements();
    platform::Result loadPositions();
    platform::Result reloadIfChangedElsewhere();
    platform::Result moveTo(std::int64_t position);
    platform::Result insertPending();
    platform::Result updatePending();
    // What a checked change makes of a row that another instance deleted already.
    enum class GoneRow { Refuse, Done };
    // Runs `change` in a write transaction, after checking that the stored row still holds
    // what the cursor shows as the current row.
    platform::Result changeStoredRow(PositionMap::RowId rowid, const char* what, GoneRow gone,
                                     const std::function<platform::Result()>& change);
    StoredRow storedRow(PositionMap::RowId rowid) const;
    // Whether the file's limits accept the pending values when a U+0000 hides their rest.
    platform::Result checkLimitsBeyondNul(const char* what,
                                          const std::function<int(const ContactRecord&)>& write);
    std::optional<ContactRecord> fetch(PositionMap::RowId rowid) const;
    platform::Result findFrom(int column, const QString& value, Direction direction,
                              PositionMap::RowId from, std::optional<std::int64_t>& found) const;
    // Reads the current row; a row the file cannot give shows empty and is reported.
    platform::Result loadCurrent();
    platform::Result storeError(const char* what) const;
    platform::Result checkFileStillThere() const;
    // The file is still the one opened, and it accepts writes.
    platform::Result checkWritable(const char* what) const;
    long long dataVersion() const;

    QString path_;
    std::unique_ptr<platform::FileLock> lock_;  // outlives db_: see open()
    std::unique_ptr<SqliteDatabase> db_;
    std::unique_ptr<Statements> statements_;
    PositionMap map_;
    std::int64_t position_ = 0;  // 0 BOF, 1..count a row, count + 1 EOF
    ContactRecord current_;
    std::optional<PendingEdit> pending_;
    long long seenDataVersion_ = -1;
    std::optional<platform::FileIdentity> identity_;  // the file opened, to notice a swap
};

}  // namespace corvilo::data
