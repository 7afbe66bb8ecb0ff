#include "RecordCursor.h"

#include <QElapsedTimer>
#include <limits>

#include "FindCriterion.h"
#include "ReadTransaction.h"
#include "SqliteDatabase.h"

namespace corvilo::data {

using platform::Result;

namespace {

Result notOpen() {
    return Result::failure(QStringLiteral("資料檔沒有開啟。"));
}

Result editPending() {
    return Result::failure(QStringLiteral("目前有尚未存檔的資料,請先存檔或取消。"));
}

Result noCurrentRow() {
    return Result::failure(QStringLiteral("沒有目前的資料列。"));
}

// How long the steps of one turn of the build may take, in nanoseconds: under half a frame,
// with room for the transaction and the views told around them, and for a turn that the
// machine interrupts.
constexpr qint64 kStepBudgetNs = 6'000'000;
// Rows a slice of completePositions() reads, where nothing waits between slices.
constexpr std::int64_t kCompletingSliceRows = 65'536;

Result stillLocating() {
    return Result::failure(QStringLiteral("這筆資料還在讀取中,請稍候再試。"));
}

}  // namespace

RecordCursor::RecordCursor(QObject* parent) : QObject(parent), positions_(store_) {
    // Slices of the position map are read between events, so the window stays responsive
    // while a large file with gaps is mapped; see buildSlice().
    buildTimer_.setInterval(0);
    connect(&buildTimer_, &QTimer::timeout, this, &RecordCursor::buildSlice);
}

RecordCursor::~RecordCursor() {
    close();
}

Result RecordCursor::open(const QString& nativePath) {
    close();
    path_ = nativePath;
    Result result = store_.open(nativePath);
    if (result) {
        if (Result loaded = loadPositions(); !loaded)
            result = ContactStore::unusable(nativePath, loaded.error());
    }
    if (!result) {
        close();
        Q_EMIT rowsReset();
        Q_EMIT currentChanged();
        return result;
    }
    position_ = positions_.empty() ? 0 : 1;
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return Result::success();
}

void RecordCursor::close() {
    buildTimer_.stop();
    wanted_.reset();
    store_.close();
    positions_.clear();
    clearCurrent();
    position_ = 0;
    pending_.reset();
    seenDataVersion_ = -1;
}

bool RecordCursor::isOpen() const {
    return store_.isOpen();
}

Result RecordCursor::loadPositions() {
    buildTimer_.stop();
    // One read transaction, so that the count, the bounds and the data version the build
    // compares against describe the same state of a file another program may be changing.
    ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    wanted_.reset();
    if (Result read = positions_.reset(); !read) return read;
    seenDataVersion_ = store_.dataVersion();
    // No slice yet: the window shows record 1 first, and the build runs between events.
    if (!positions_.complete()) buildTimer_.start();
    return Result::success();
}

void RecordCursor::buildSlice() {
    if (!isOpen() || positions_.complete()) {
        buildTimer_.stop();
        return;
    }
    // The map is of the file as it was when it was begun: another program's change
    // since then means beginning again.
    // A restart that fails leaves the versions apart: the next command meets the same
    // failure and reports it.
    if (store_.dataVersion() != seenDataVersion_) {
        static_cast<void>(restartAfterOutsideChange());
        return;
    }
    QElapsedTimer turn;
    turn.start();
    Result stepped = Result::success();
    std::optional<std::int64_t> counted;
    {
        ReadTransaction snapshot(store_.database());
        stepped = snapshot.result();
        // A row the cursor or the grid waits for is counted toward first; the map goes on
        // after it.
        if (stepped && waitsForSomething()) {
            stepped = stepTowardWanted(turn, counted);
        } else if (stepped) {
            const std::int64_t rows =
                buildSteps_.firstRowsWithin(kStepBudgetNs - turn.nsecsElapsed());
            const qint64 before = turn.nsecsElapsed();
            stepped = positions_.extend(rows);
            buildSteps_.took(rows, turn.nsecsElapsed() - before);
        }
    }
    // A slice that cannot be read stops the build rather than spin on a failing file;
    // positions stay counted in the file, so none is wrong, and the next reload begins
    // the map again.
    if (!stepped || positions_.complete()) buildTimer_.stop();
    if (counted) positionFound(*counted);
    if (stepped) afterExtend();
}

bool RecordCursor::waitsForSomething() const {
    if (counting_) return true;
    // Stepped all the way, so that reading the row counts nothing in the turn that shows it.
    if (locating_ && !positions_.knowsExactly(position_)) return true;
    return wanted_ && !positions_.reaches(*wanted_);
}

// Steps sized by the time the last ones took, as many as end within the budget: a step
// alone costs less than the transaction and the trip through the event loop around it.
Result RecordCursor::stepTowardWanted(const QElapsedTimer& turn,
                                      std::optional<std::int64_t>& counted) {
    Result stepped = Result::success();
    for (bool first = true; stepped && !counted && waitsForSomething(); first = false) {
        // Half of what is left: the step that reaches the row counts the rows it passed
        // once more, so a step may cost twice its rows.
        const std::int64_t left = (kStepBudgetNs - turn.nsecsElapsed()) / 2;
        const std::int64_t rows =
            first ? countSteps_.firstRowsWithin(left) : countSteps_.rowsWithin(left);
        if (rows == 0) break;
        const qint64 before = turn.nsecsElapsed();
        if (counting_) {
            counted = positions_.countToward(*currentRowId_, rows, &stepped);
        } else {
            stepped = positions_.approach(locating_ ? position_ : *wanted_, rows);
        }
        countSteps_.took(rows, turn.nsecsElapsed() - before);
    }
    return stepped;
}

void RecordCursor::afterExtend() {
    if (wanted_ && (*wanted_ > positions_.size() || positions_.reaches(*wanted_))) wanted_.reset();
    if (locating_ && positions_.knowsExactly(position_)) {
        loadCurrent();
        Q_EMIT currentChanged();
    }
    // The map may have passed the row whose position was being counted.
    if (counting_) {
        if (const auto mapped = positions_.mappedPosition(*currentRowId_)) positionFound(*mapped);
    }
    Q_EMIT positionsExtended();
}

void RecordCursor::positionFound(std::int64_t position) {
    if (!counting_ || !currentRowId_) return;
    counting_ = false;
    position_ = position;
    Q_EMIT positionCounted(*currentRowId_, position);
    Q_EMIT currentChanged();
}

// The map begins again over the file as it is now; the cursor stays on its row, or on the
// next one when another program deleted it, and its position is counted afresh.
Result RecordCursor::restartAfterOutsideChange() {
    const auto rowid = currentRowId_;
    if (Result loaded = loadPositions(); !loaded) return loaded;
    Result followed = Result::success();
    if (!pending_ && (counting_ || position_ > 0)) {
        const auto now = rowid
                             ? store_.rowIdAtOffset(*rowid, 0, SearchDirection::Forward, &followed)
                             : std::nullopt;
        // A lookup that failed says nothing of where the row went: the cursor stays put
        // rather than fall to the last row.
        if (now) {
            standOnRow(*now);
        } else if (followed) {
            position_ = rowid ? positions_.size() : std::min(position_, positions_.size());
            loadCurrent();
        }
    }
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return followed;
}

Result RecordCursor::completePositions() {
    while (isOpen() && !positions_.complete()) {
        // A restart that fails would leave the versions apart and this loop spinning.
        if (store_.dataVersion() != seenDataVersion_) {
            if (Result restarted = restartAfterOutsideChange(); !restarted) return restarted;
            continue;
        }
        ReadTransaction snapshot(store_.database());
        if (!snapshot.result()) return snapshot.result();
        const std::int64_t rows = std::min(buildSteps_.mostRows(), kCompletingSliceRows);
        if (Result extended = positions_.extend(rows); !extended) return extended;
    }
    buildTimer_.stop();
    if (isOpen()) afterExtend();
    return Result::success();
}

Result RecordCursor::reloadIfChangedElsewhere(bool& reloaded) {
    reloaded = false;
    if (!isOpen()) return notOpen();
    // Our own changes are already in the map; data_version moves only when another
    // connection has committed, and only then do the positions need reading again.
    const long long version = store_.dataVersion();
    if (version == seenDataVersion_) return Result::success();
    Result loaded = loadPositions();
    reloaded = true;
    return loaded;
}

bool RecordCursor::bof() const {
    if (isAddingNew() || counting_) return false;
    return positions_.empty() || position_ < 1;
}

bool RecordCursor::eof() const {
    if (isAddingNew() || counting_) return false;
    return positions_.empty() || position_ > positions_.size();
}

std::optional<std::int64_t> RecordCursor::bookmark() const {
    if (counting_ && !isAddingNew()) return positionOf(*currentRowId_);
    return knownBookmark();
}

std::optional<std::int64_t> RecordCursor::knownBookmark() const {
    if (isAddingNew() || counting_ || bof() || eof()) return std::nullopt;
    return position_;
}

// Counted from the nearest known point, which the build's steps toward the row move closer;
// the point it lands on is kept, so a second read costs nothing.
std::optional<std::int64_t> RecordCursor::positionOf(RowId rowid) const {
    if (!isOpen()) return std::nullopt;
    if (!fileAsMapped()) return countFromStart(rowid, nullptr);
    return positions_.positionOf(rowid);
}

std::optional<std::int64_t> RecordCursor::countFromStart(RowId rowid, Result* error) const {
    Result counted = Result::success();
    const std::int64_t before =
        store_.countBetween(std::numeric_limits<RowId>::min(), rowid, &counted);
    if (error) *error = counted;
    return counted ? std::optional(before + 1) : std::nullopt;
}

std::int64_t RecordCursor::recordCount() const {
    return positions_.size();
}

Result RecordCursor::moveTo(std::int64_t position) {
    if (pending_) return editPending();
    position_ = position;
    const Result loaded = loadCurrent();
    Q_EMIT currentChanged();
    return loaded;
}

Result RecordCursor::followOutsideChange() {
    if (isOpen() && !pending_ && !positions_.complete() && store_.dataVersion() != seenDataVersion_)
        return restartAfterOutsideChange();
    return Result::success();
}

Result RecordCursor::setBookmark(std::int64_t position) {
    if (Result followed = followOutsideChange(); !followed) return followed;
    if (position < 1 || position > positions_.size()) {
        return Result::failure(QStringLiteral("沒有第 %1 筆資料。").arg(position));
    }
    return moveTo(position);
}

Result RecordCursor::moveFirst() {
    if (Result followed = followOutsideChange(); !followed) return followed;
    return moveTo(positions_.empty() ? 0 : 1);
}

Result RecordCursor::moveLast() {
    if (Result followed = followOutsideChange(); !followed) return followed;
    return moveTo(positions_.empty() ? 0 : positions_.size());
}

Result RecordCursor::movePrevious() {
    if (Result followed = followOutsideChange(); !followed) return followed;
    if (counting_) return moveByRowId(SearchDirection::Backward);
    if (bof()) return Result::failure(QStringLiteral("已在第一筆資料之前。"));
    return moveTo(position_ - 1);
}

Result RecordCursor::moveNext() {
    if (Result followed = followOutsideChange(); !followed) return followed;
    if (counting_) return moveByRowId(SearchDirection::Forward);
    if (eof()) return Result::failure(QStringLiteral("已在最後一筆資料之後。"));
    return moveTo(position_ + 1);
}

// The row whose position is being counted is neither the first nor the last one (those are
// known points), so there is a row before and after it.
Result RecordCursor::moveByRowId(SearchDirection direction) {
    if (pending_) return editPending();
    const bool forward = direction == SearchDirection::Forward;
    const RowId from = *currentRowId_;
    Result error = Result::success();
    std::optional<RowId> next;
    if (forward && from < std::numeric_limits<RowId>::max()) {
        next = store_.rowIdAtOffset(from + 1, 0, direction, &error);
    } else if (!forward && from > std::numeric_limits<RowId>::min()) {
        next = store_.rowIdAtOffset(from - 1, 0, direction, &error);
    }
    if (!error) return error;
    if (!next) return moveTo(forward ? positions_.size() + 1 : 0);
    const Result stood = standOnRow(*next);
    Q_EMIT currentChanged();
    return stood;
}

Result RecordCursor::addNew() {
    // A file that could not be used when last read (deleted, say) may be back: try it
    // again, or the new row could not be stored however it is typed.
    if (!isOpen() && !path_.isEmpty()) open(QString(path_));
    if (!isOpen()) return notOpen();
    // Like a bound recordset, a pending change is stored before a new row starts.
    if (pending_ && !pending_->isNew) {
        if (Result stored = update(); !stored) return stored;
    }
    pending_ = PendingEdit{true, ContactRecord(), {}};
    Q_EMIT currentChanged();
    return Result::success();
}

Result RecordCursor::update() {
    if (!pending_) return Result::success();
    if (!isOpen()) return notOpen();
    Result stored = pending_->isNew ? insertPending() : updatePending();
    if (!stored) return stored;
    const bool added = pending_->isNew;
    pending_.reset();
    // A changed row is read again where it stands, also while its position is counted.
    if (counting_ && !added) {
        loadRow(currentRowId_, Result::success());
    } else {
        loadCurrent();
    }
    if (added) Q_EMIT rowInserted(position_);
    Q_EMIT currentChanged();
    return stored;
}

Result RecordCursor::insertPending() {
    RowId rowid = 0;
    if (Result inserted = store_.insert(pending_->values, &rowid); !inserted) return inserted;
    positions_.inserted(rowid);
    position_ = positions_.positionOf(rowid).value_or(positions_.size());
    return Result::success();
}

Result RecordCursor::updatePending() {
    const auto rowid = currentRowId_;
    if (!rowid) return noCurrentRow();
    return store_.update(*rowid, current_, pending_->values, pending_->changed);
}

Result RecordCursor::cancel() {
    return Result::success();
}

Result RecordCursor::deleteCurrent() {
    if (!isOpen()) return notOpen();
    if (isAddingNew() || bof() || eof()) return noCurrentRow();
    if (locating_) return stillLocating();
    if (!currentRowId_) return noCurrentRow();
    const RowId rowid = *currentRowId_;
    if (Result removed = store_.remove(rowid, current_); !removed) return removed;
    pending_.reset();
    if (counting_) return afterRemovingUncounted(rowid);
    const std::int64_t removedAt = position_;
    positions_.removedAt(removedAt, rowid);
    loadCurrent();
    Q_EMIT rowRemoved(removedAt);
    Q_EMIT currentChanged();
    return Result::success();
}

// The views cannot be told which position went: they read the rows again. The cursor stands
// on the next row, whose position is the removed one's, still being counted.
Result RecordCursor::afterRemovingUncounted(RowId rowid) {
    positions_.removed(rowid);
    Result error = Result::success();
    const auto next = store_.rowIdAtOffset(rowid, 0, SearchDirection::Forward, &error);
    Result stood = error;
    if (next) {
        stood = standOnRow(*next);
    } else if (error) {
        position_ = positions_.size() + 1;
        stood = loadCurrent();
    }
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return stood;
}

Result RecordCursor::requery() {
    pending_.reset();
    if (!path_.isEmpty() && (!isOpen() || !store_.checkFileStillThere()))
        return open(QString(path_));
    bool reloaded = false;
    const Result result = reloadIfChangedElsewhere(reloaded);
    position_ = positions_.empty() ? 0 : 1;
    loadCurrent();
    // The rows are the same unless another program changed them.
    if (reloaded) Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return result;
}

Result RecordCursor::refresh() {
    return requery();
}

Result RecordCursor::find(const QString& criterion, Direction direction) {
    const auto parsed = FindCriterion::parse(criterion);
    if (!parsed) return Result::failure(QStringLiteral("搜尋條件無效:%1").arg(criterion));
    return find(parsed->column, parsed->value, direction);
}

Result RecordCursor::find(int column, const QString& value, Direction direction) {
    if (column < 0 || column >= kColumnCount)
        return Result::failure(QStringLiteral("沒有這個欄位。"));
    if (!isOpen()) return notOpen();
    if (pending_) return editPending();
    // A search goes on from the current row, which must be known.
    if (locating_) return stillLocating();
    if (Result followed = followOutsideChange(); !followed) return followed;
    const bool forward = direction == Direction::Forward;
    if (const auto from = searchStart(direction)) {
        std::optional<RowId> rowid;
        // A NULL is never equal to a text: the search compares texts, empty included.
        const QString text = value.isNull() ? QStringLiteral("") : value;
        if (Result searched = store_.findNearest(column, text, direction, *from, rowid); !searched)
            return searched;
        // A row another program added since the last reload has no position yet; it is
        // found after the next Requery.
        if (rowid && positions_.canHold(*rowid)) {
            const Result stood = standOnRow(*rowid);
            Q_EMIT currentChanged();
            return stood;
        }
    }
    return moveTo(forward ? positions_.size() + 1 : 0);
}

// The row is the current one by its rowid: working it out again from a position could land
// on a neighbour when another program adds or deletes a row in between.
Result RecordCursor::standOnRow(RowId rowid) {
    clearCurrent();
    if (Result loaded = loadRow(rowid, Result::success()); !loaded) return loaded;
    // One snapshot for the step's queries, or a commit between them could shift the count.
    ReadTransaction snapshot(store_.database());
    Result counted = snapshot.result();
    std::optional<std::int64_t> position;
    if (counted) position = positions_.countToward(rowid, positions_.reach(), &counted);
    if (!counted) {
        clearCurrent();
        return counted;
    }
    if (position) {
        position_ = *position;
    } else {
        counting_ = true;  // the build counts the rest between events
        buildTimer_.start();
    }
    return Result::success();
}

std::optional<RowId> RecordCursor::searchStart(Direction direction) const {
    const bool forward = direction == Direction::Forward;
    if (positions_.empty()) return std::nullopt;
    if (position_ < 1) return forward ? positions_.rowidAt(1) : std::nullopt;
    if (position_ > positions_.size())
        return forward ? std::nullopt : positions_.rowidAt(positions_.size());
    return currentRowId_;
}

QString RecordCursor::value(int column) const {
    if (column < 0 || column >= kColumnCount) return QString();
    return pending_ ? pending_->values[column] : current_[column];
}

Result RecordCursor::setValue(int column, const QString& text) {
    if (column < 0 || column >= kColumnCount)
        return Result::failure(QStringLiteral("沒有這個欄位。"));
    if (!pending_) {
        if (bof() || eof()) return noCurrentRow();
        if (locating_) return stillLocating();
        pending_ = PendingEdit{false, current_, {}};
    }
    pending_->values[column] = text;
    pending_->changed.set(static_cast<size_t>(column));
    return Result::success();
}

std::optional<ContactRecord> RecordCursor::rowAt(std::int64_t position) const {
    if (!isOpen() || position < 1 || position > positions_.size()) return std::nullopt;
    if (!counting_ && position == position_ && currentRowId_) return current_;
    // A row beyond the map after another program's change waits for the build, which
    // begins again over the file as it is now.
    if (position > positions_.mappedRows() && !fileAsMapped()) return std::nullopt;
    if (!positions_.reaches(position)) {
        wanted_ = position;  // the build counts toward it next
        return std::nullopt;
    }
    const auto rowid = positions_.rowidAt(position);
    if (!rowid) return std::nullopt;
    return store_.read(*rowid);
}

void RecordCursor::clearCurrent() {
    currentRowId_.reset();
    current_ = ContactRecord();
    locating_ = false;
    counting_ = false;
}

Result RecordCursor::waitForBuild() {
    locating_ = !positions_.complete();
    return Result::success();
}

Result RecordCursor::loadCurrent() {
    clearCurrent();
    if (!isOpen() || position_ < 1 || position_ > positions_.size()) return Result::success();
    if (position_ > positions_.mappedRows() && !fileAsMapped()) return loadCountedFromStart();
    // Too far to count now: the build reaches the row and shows it then.
    if (!positions_.reaches(position_)) return waitForBuild();
    Result error = Result::success();
    const auto rowid = positions_.rowidAt(position_, &error);
    return loadRow(rowid, error);
}

// Another program changed the file since the map began, so the rows known beyond the map
// may have moved. A row near the start is counted from the first row of the file as it is
// now; a farther one waits for the build, which begins again over the changed file.
Result RecordCursor::loadCountedFromStart() {
    if (position_ > positions_.reach()) return waitForBuild();
    Result error = Result::success();
    const auto rowid = store_.rowIdAtOffset(std::numeric_limits<RowId>::min(), position_ - 1,
                                            SearchDirection::Forward, &error);
    return loadRow(rowid, error);
}

Result RecordCursor::loadRow(std::optional<RowId> rowid, Result error) {
    if (!error) return error;
    currentRowId_ = rowid;
    if (!currentRowId_) return Result::success();
    current_ = store_.read(*currentRowId_, &error).value_or(ContactRecord());
    return error;
}

bool RecordCursor::fileAsMapped() const {
    return positions_.complete() || store_.dataVersion() == seenDataVersion_;
}

}  // namespace corvilo::data
