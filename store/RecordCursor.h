#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "ContactRecord.h"
#include "ContactStore.h"
#include "PositionBuilder.h"
#include "Result.h"

namespace corvilo::data {

// The ordered, positioned, updatable view of all rows of the table `data`, over a
// ContactStore.
//
// Rows come in rowid order. The cursor stands in one place: before the first row (BOF), on
// a row (its Bookmark, counted from 1), past the last (EOF), on a position whose row the
// position map has not reached yet (locating), or on a row whose position is still being
// counted (counting); on an empty table BOF and EOF are both true. A pending edit (a new
// row, or a change to the current one) lies over that place until it is stored or dropped.
// Only the position map is held in memory (PositionBuilder); a row's text is read when it
// is shown, so every command costs the same at ten rows and at a million.
//
// Bound views read the current row through value() and write a pending edit through
// setValue(); currentChanged() tells them to show the current row again, rowsReset() that
// the set of rows changed.
class RecordCursor : public QObject {
    Q_OBJECT

public:
    enum class Place { BeforeFirst, OnRow, Locating, Counting, AfterLast };

    // Where reload() stands afterwards: the first row (BOF on an empty table), a position,
    // or the last row.
    class Landing {
    public:
        static Landing first() { return Landing(Kind::First, 0); }
        static Landing at(std::int64_t position) { return Landing(Kind::At, position); }
        static Landing last() { return Landing(Kind::Last, 0); }
        bool isFirst() const { return kind_ == Kind::First; }
        // The position among `count` rows; 0 for the first row of an empty table.
        std::int64_t in(std::int64_t count) const {
            if (kind_ == Kind::First) return count > 0 ? 1 : 0;
            return kind_ == Kind::Last ? count : position_;
        }

    private:
        enum class Kind { First, At, Last };
        Landing(Kind kind, std::int64_t position) : kind_(kind), position_(position) {}
        Kind kind_;
        std::int64_t position_;
    };

    // How a command that ends in a reload went: its own step (nothing is reloaded when it
    // failed), the reload with the row it shows, and the landing (one that does not exist
    // leaves the cursor on the first row).
    struct [[nodiscard]] Reloaded {
        platform::Result step = platform::Result::success();
        platform::Result reload = platform::Result::success();
        platform::Result landing = platform::Result::success();
        // The step and the reload; a landing elsewhere is the caller's to judge.
        explicit operator bool() const { return step && reload; }
    };

    explicit RecordCursor(QObject* parent = nullptr);
    ~RecordCursor() override;
    Q_DISABLE_COPY_MOVE(RecordCursor)

    // Opens the data file and stands on its first row. The file is checked first: a file
    // that is not an SQLite database, or lacks the table `data` or its nine columns in
    // order, is left untouched and the cursor stays closed, as over an empty table. A first
    // row that cannot be read fails too, with the cursor open (isOpen()).
    platform::Result open(const QString& nativePath);
    void close();
    bool isOpen() const;
    const QString& filePath() const { return path_; }

    Place place() const { return place_; }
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
    std::optional<std::int64_t> positionOf(RowId rowid) const { return builder_.positionOf(rowid); }
    // Moves to a position; one outside 1 to recordCount() fails and the position stays.
    platform::Result setBookmark(std::int64_t position);
    std::int64_t recordCount() const { return positions().size(); }

    platform::Result moveFirst();
    platform::Result movePrevious();
    platform::Result moveNext();
    platform::Result moveLast();

    // Starts a new, empty row that becomes current; nothing is stored yet.
    platform::Result addNew();
    // Stores the pending new or changed row and shows it; fails when the store refuses it,
    // and the pending edit then stays as it was.
    platform::Result update();
    // Stops pending asynchronous work; the cursor does none, so nothing changes.
    platform::Result cancel();
    // Removes the current row from the table; the cursor stands on the next one.
    platform::Result deleteCurrent();
    // Reads the rows again (a data file deleted or replaced since it was opened, or that
    // could not be opened, is opened afresh), drops a pending row and stands on `landing`:
    // one row read and one currentChanged() for the whole.
    Reloaded reload(Landing landing = Landing::first());
    // update() or deleteCurrent(), then reload(): the row stored or removed is told at once,
    // the current row read and told once at the end. A save whose landing is gone (another
    // program deleted rows) stands on the saved row.
    Reloaded updateThenReload(Landing landing);
    Reloaded deleteThenReload(Landing landing);

    // Whether another program committed a change to the file since the rows were read.
    bool changedElsewhere() const { return builder_.changedElsewhere(); }
    // Follows another program's changes by itself, a few times a second, while `on` and no
    // edit is pending: the positions are read again and the cursor stays on its row, or on
    // the next one when it was deleted (its position counted between events when it is
    // far), and the views are told. A failure to follow is reported by
    // failedBetweenEvents(), once for each state of the file.
    void watchChangesElsewhere(bool on);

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
    std::size_t mapMemoryBytes() const { return positions().memoryBytes(); }
    // Times the cursor read its current row from the file (for tests and benchmarks).
    std::int64_t currentRowReads() const { return currentRowReads_; }

    // Whether every position is mapped; until then positions are counted in the file.
    bool positionsComplete() const { return positions().complete(); }
    // The cursor stands on a position whose row is too far beyond the mapped part to be
    // counted at once: Bookmark holds, the row shows empty, and commands that need the row
    // are refused until the map reaches it (currentChanged() then tells the views).
    bool locatingCurrentRow() const { return place_ == Place::Locating; }
    // The cursor stands on a row found by its value, or followed after another program's
    // change, whose position is farther from every known one than a move may count at
    // once: the row shows and can be changed or deleted, its position is counted between
    // events, and positionCounted() says when it is known.
    bool countingPosition() const { return place_ == Place::Counting; }
    // Maps the rest now (for benchmarks and tests; the window lets it run between events).
    platform::Result completePositions();
    // The most rows one step between events reads or counts; steps are otherwise sized by
    // the time the last ones took, to end each turn within its budget.
    void setBuildSliceRows(std::int64_t rows) { builder_.setSliceRows(rows); }
    // The most rows one move steps over in the file before the map is complete.
    void setLookupReach(std::int64_t rows) { builder_.setReach(rows); }

Q_SIGNALS:
    void currentChanged();
    // The whole set of rows changed: reopened, or another program changed the file.
    void rowsReset();
    // This cursor stored a new row, now at `position`, stored a change to the row at
    // `position`, or removed the row at `position`.
    void rowInserted(std::int64_t position);
    void rowChanged(std::int64_t position);
    void rowRemoved(std::int64_t position);
    // More positions are mapped: rows that rowAt() could not give yet may be there now.
    void positionsExtended();
    // The position of the current row, which was being counted, is known now.
    void positionCounted(corvilo::data::RowId rowid, std::int64_t position);
    // Work the cursor did between events, not asked for by a command, failed: following
    // another program's change, or reading a row the map reached. The message says what
    // and why.
    void failedBetweenEvents(const QString& message);

private:
    struct PendingEdit {
        bool isNew = false;
        ContactRecord values;
        ColumnSet changed;
    };

    const RowPositions& positions() const { return builder_.positions(); }
    PositionBuilder::Waiting waiting() const;
    platform::Result openFile();
    // Reads the rows again when the file was replaced or another program changed it;
    // `reset` then says that the views must read them again.
    platform::Result reloadRows(bool& reset);
    // The steps of the commands. The views are told of the row stored or removed at once,
    // and of the current row by announce() when the command ends; `reset` says instead that
    // they must read all rows again, when the row's position is not known.
    platform::Result storePending(bool& reset);
    platform::Result removeCurrent(bool& reset);
    Reloaded reloadQuietly(Landing landing, bool& reset);
    void announce(bool reset);
    platform::Result refuseUnlessOnRow() const;
    // After the row the cursor stood on, whose position was not known, was removed.
    platform::Result standAfterRemoved(RowId rowid);
    // Whether a row is still stored.
    bool standsStill(RowId rowid) const;

    // Between events, the builder's news: the row waited for is reached, or counted.
    void afterExtend();
    void positionFound(std::int64_t position);
    void followBetweenEvents();
    void watchTick();

    // Before a move counts positions in the file: while the map is being built, another
    // program's change since it began means beginning again, the cursor on its row.
    platform::Result followWhileBuilding();
    // The map begins again; the cursor stays on its row or the next, or keeps its position.
    platform::Result restartAfterOutsideChange();
    platform::Result moveTo(std::int64_t position);
    // While the position is counted: the next or previous row, by rowid.
    platform::Result moveByRowId(SearchDirection direction);
    // The rowid a search starts from, or nothing when there is no row to start from.
    std::optional<RowId> searchStart(Direction direction) const;

    // Stands at a position (0 BOF, 1..count a row, count + 1 EOF) and reads its row, or
    // leaves it to the build when it is too far; a row the file cannot give shows empty
    // and is reported.
    platform::Result standAt(std::int64_t position);
    // Stands on a stored row known by its rowid; its position is counted now when it is
    // near a known one, else between events.
    platform::Result standOnRow(RowId rowid);
    platform::Result readRow(std::optional<RowId> rowid);

    QString path_;
    ContactStore store_;
    PositionBuilder builder_;
    QTimer watch_;
    Place place_ = Place::BeforeFirst;
    std::int64_t position_ = 0;  // on a row, or locating; unused while counting
    std::optional<RowId> currentRowId_;
    ContactRecord current_;  // the current row as last read from the file
    std::optional<PendingEdit> pending_;
    long long failedVersion_ = -1;  // the file's state a follow between events failed on
    std::int64_t currentRowReads_ = 0;
};

}  // namespace corvilo::data
