#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "ContactRecord.h"
#include "ContactStore.h"
#include "Result.h"
#include "RowPositions.h"
#include "StepSizer.h"

namespace corvilo::data {

// The ordered, positioned, updatable view of all rows of the table `data`, over a
// ContactStore.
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
    // (also while a new row is pending). A position still being counted (countingPosition())
    // is counted now, however far: views read knownBookmark() instead.
    std::optional<std::int64_t> bookmark() const;
    // The Bookmark when it is known without counting; nothing while it is being counted.
    std::optional<std::int64_t> knownBookmark() const;
    // The stored row the cursor stands on (also under a pending change), if any.
    std::optional<RowId> currentRowId() const { return currentRowId_; }
    // A row's position in the file as the cursor knows it, counted now however far.
    std::optional<std::int64_t> positionOf(RowId rowid) const;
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

    using Direction = SearchDirection;
    // Finds the first row whose column equals `value` without regard to ASCII letter case,
    // walking forward from the current row, or backward from it (from the last row when
    // past the last). With no match the cursor ends at EOF (forward) or BOF (backward).
    platform::Result find(int column, const QString& value, Direction direction);
    // The same for a criterion `column='text'`; one that does not parse fails and the
    // cursor does not move.
    platform::Result find(const QString& criterion, Direction direction);

    // The current row's value of a column, pending edits included; empty without a row.
    QString value(int column) const;
    // Writes a column of the current row into its pending edit, starting one if needed.
    platform::Result setValue(int column, const QString& text);
    bool hasPendingEdit() const { return pending_.has_value(); }
    bool isAddingNew() const { return pending_ && pending_->isNew; }

    // A stored row by position, for the grid; nothing outside 1 to recordCount(), nor for
    // a row too far beyond the map to count at once: the build counts toward it, and
    // positionsExtended() says when to ask again.
    std::optional<ContactRecord> rowAt(std::int64_t position) const;

    // Bytes the cursor holds for its position map (for the benchmarks).
    std::size_t mapMemoryBytes() const { return positions_.memoryBytes(); }

    // Whether every position is mapped; until then positions are counted in the file.
    bool positionsComplete() const { return positions_.complete(); }
    // The cursor stands on a position whose row is too far beyond the mapped part to be
    // counted at once: Bookmark holds, the row shows empty, and commands that need the row
    // are refused until the map reaches it (currentChanged() then tells the views).
    bool locatingCurrentRow() const { return locating_; }
    // The cursor stands on a row found by its value, or followed after another program's
    // change, whose position is farther from every known one than a move may count at
    // once: the row shows and can be changed or deleted, its position is counted between
    // events, and positionCounted() says when it is known.
    bool countingPosition() const { return counting_; }
    // Maps the rest now (for benchmarks and tests; the window lets it run between events).
    platform::Result completePositions();
    // The most rows one step between events reads or counts; steps are otherwise sized by
    // the time the last ones took, to end each turn within its budget.
    void setBuildSliceRows(std::int64_t rows) {
        buildSteps_.setMostRows(rows);
        countSteps_.setMostRows(rows);
    }
    // The most rows one move steps over in the file before the map is complete.
    void setLookupReach(std::int64_t rows) { positions_.setReach(rows); }

Q_SIGNALS:
    void currentChanged();
    // The whole set of rows changed: reopened, or another program changed the file.
    void rowsReset();
    // This cursor stored a new row, now at `position`, or removed the row at `position`.
    void rowInserted(std::int64_t position);
    void rowRemoved(std::int64_t position);
    // More positions are mapped: rows that rowAt() could not give yet may be there now.
    void positionsExtended();
    // The position of the current row, which was being counted, is known now.
    void positionCounted(corvilo::data::RowId rowid, std::int64_t position);

private:
    struct PendingEdit {
        bool isNew = false;
        ContactRecord values;
        ColumnSet changed;
    };

    platform::Result loadPositions();
    platform::Result reloadIfChangedElsewhere(bool& reloaded);
    void buildSlice();
    // One turn's steps toward the row the cursor or the grid waits for, within the budget;
    // `counted` is the current row's position once counting reached it.
    platform::Result stepTowardWanted(const QElapsedTimer& turn,
                                      std::optional<std::int64_t>& counted);
    bool waitsForSomething() const;
    platform::Result restartAfterOutsideChange();
    // Before a move counts positions in the file: while the map is being built, another
    // program's change since it began means beginning again, the cursor on its row.
    platform::Result followOutsideChange();
    platform::Result moveTo(std::int64_t position);
    platform::Result insertPending();
    platform::Result updatePending();
    // The rowid a search starts from, or nothing when there is no row to start from.
    std::optional<RowId> searchStart(Direction direction) const;
    // Reads the current row; a row the file cannot give shows empty and is reported.
    platform::Result loadCurrent();
    platform::Result loadCountedFromStart();
    // No current row yet: the cursor stands on position_, its row unread.
    void clearCurrent();
    // The row at position_ waits for the map: the build reaches it and shows it then.
    platform::Result waitForBuild();
    // Stands on a stored row known by its rowid; its position is counted now when it is
    // near a known one, else between events.
    platform::Result standOnRow(RowId rowid);
    void positionFound(std::int64_t position);
    platform::Result afterRemovingUncounted(RowId rowid);
    // While the position is counted: the next or previous row, by rowid.
    platform::Result moveByRowId(SearchDirection direction);
    // Counted in the file as it is now, from its first row.
    std::optional<std::int64_t> countFromStart(RowId rowid, platform::Result* error) const;
    platform::Result loadRow(std::optional<RowId> rowid, platform::Result error);
    // Whether positions beyond the map may be counted in the file: it is still the state
    // the map describes.
    bool fileAsMapped() const;
    // After more of the map is read: the current row, if it was waiting, and the views.
    void afterExtend();

    QString path_;
    ContactStore store_;
    RowPositions positions_;
    QTimer buildTimer_;
    StepSizer buildSteps_;       // slices of the map
    StepSizer countSteps_;       // steps toward a far row
    std::int64_t position_ = 0;  // 0 BOF, 1..count a row, count + 1 EOF
    std::optional<RowId> currentRowId_;
    ContactRecord current_;  // the current row as last read from the file
    std::optional<PendingEdit> pending_;
    long long seenDataVersion_ = -1;
    bool locating_ = false;  // the row at position_ waits for the map
    bool counting_ = false;  // the position of currentRowId_ is being counted; position_ unused
    // The last row rowAt() could not give yet: a grid scrolled far beyond the map waits for it.
    mutable std::optional<std::int64_t> wanted_;
};

}  // namespace corvilo::data
