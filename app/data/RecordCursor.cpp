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

// How long one turn of the build may count toward a row waited for, in milliseconds.
constexpr qint64 kStepBudgetMs = 8;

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
    currentRowId_.reset();
    position_ = 0;
    current_ = ContactRecord();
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
    if (store_.dataVersion() != seenDataVersion_) {
        restartAfterOutsideChange();
        return;
    }
    ReadTransaction snapshot(store_.database());
    Result extended = snapshot.result();
    // A row the cursor or the grid waits for is counted toward first; the map goes on
    // after it.
    const std::optional<std::int64_t> target = locating_ ? std::optional(position_) : wanted_;
    if (extended && target && !positions_.reaches(*target)) {
        // Steps of a slice's rows each, as many as fit in half a frame: a step alone costs
        // less than the transaction and the trip through the event loop around it.
        QElapsedTimer spent;
        spent.start();
        do {
            extended = positions_.approach(*target, buildSliceRows_);
        } while (extended && !positions_.reaches(*target) && spent.elapsed() < kStepBudgetMs);
    } else if (extended) {
        extended = positions_.extend(buildSliceRows_);
    }
    // A slice that cannot be read stops the build rather than spin on a failing file;
    // positions stay counted in the file, so none is wrong, and the next reload begins
    // the map again.
    if (!extended || positions_.complete()) buildTimer_.stop();
    if (extended) afterExtend();
}

void RecordCursor::afterExtend() {
    if (wanted_ && (*wanted_ > positions_.size() || positions_.reaches(*wanted_))) wanted_.reset();
    if (locating_ && positions_.reaches(position_)) {
        loadCurrent();
        Q_EMIT currentChanged();
    }
    Q_EMIT positionsExtended();
}

void RecordCursor::restartAfterOutsideChange() {
    const auto rowid = currentRowId_;
    if (!loadPositions()) return;
    if (position_ > 0 && !pending_) {
        const auto now = rowid ? positions_.positionOf(*rowid) : std::nullopt;
        position_ = now ? *now : std::min(position_, positions_.size());
        loadCurrent();
    }
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
}

Result RecordCursor::completePositions() {
    while (isOpen() && !positions_.complete()) {
        if (store_.dataVersion() != seenDataVersion_) {
            restartAfterOutsideChange();
            continue;
        }
        ReadTransaction snapshot(store_.database());
        if (!snapshot.result()) return snapshot.result();
        if (Result extended = positions_.extend(buildSliceRows_); !extended) return extended;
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
    if (isAddingNew()) return false;
    return positions_.empty() || position_ < 1;
}

bool RecordCursor::eof() const {
    if (isAddingNew()) return false;
    return positions_.empty() || position_ > positions_.size();
}

std::optional<std::int64_t> RecordCursor::bookmark() const {
    if (isAddingNew() || bof() || eof()) return std::nullopt;
    return position_;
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

void RecordCursor::followOutsideChange() {
    if (isOpen() && !pending_ && !positions_.complete() && store_.dataVersion() != seenDataVersion_)
        restartAfterOutsideChange();
}

Result RecordCursor::setBookmark(std::int64_t position) {
    followOutsideChange();
    if (position < 1 || position > positions_.size()) {
        return Result::failure(QStringLiteral("沒有第 %1 筆資料。").arg(position));
    }
    return moveTo(position);
}

Result RecordCursor::moveFirst() {
    followOutsideChange();
    return moveTo(positions_.empty() ? 0 : 1);
}

Result RecordCursor::moveLast() {
    followOutsideChange();
    return moveTo(positions_.empty() ? 0 : positions_.size());
}

Result RecordCursor::movePrevious() {
    followOutsideChange();
    if (bof()) return Result::failure(QStringLiteral("已在第一筆資料之前。"));
    return moveTo(position_ - 1);
}

Result RecordCursor::moveNext() {
    followOutsideChange();
    if (eof()) return Result::failure(QStringLiteral("已在最後一筆資料之後。"));
    return moveTo(position_ + 1);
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
    loadCurrent();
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
    const std::int64_t removedAt = position_;
    positions_.removedAt(removedAt, rowid);
    loadCurrent();
    Q_EMIT rowRemoved(removedAt);
    Q_EMIT currentChanged();
    return Result::success();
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
    followOutsideChange();
    const bool forward = direction == Direction::Forward;
    if (const auto from = searchStart(direction)) {
        std::optional<RowId> rowid;
        // A NULL is never equal to a text: the search compares texts, empty included.
        const QString text = value.isNull() ? QStringLiteral("") : value;
        if (Result searched = store_.findNearest(column, text, direction, *from, rowid); !searched)
            return searched;
        // A row another program added since the last reload has no position yet; it is
        // found after the next Requery.
        if (rowid) {
            Result counted = Result::success();
            const auto found = positions_.positionOf(*rowid, &counted);
            if (!counted) return counted;
            if (found) return moveToFound(*found, *rowid);
        }
    }
    return moveTo(forward ? positions_.size() + 1 : 0);
}

// The row found is the current one by its rowid: counting its position again could land
// on a neighbour when another program adds or deletes a row in between.
Result RecordCursor::moveToFound(std::int64_t position, RowId rowid) {
    position_ = position;
    currentRowId_.reset();
    current_ = ContactRecord();
    locating_ = false;
    const Result loaded = loadRow(rowid, Result::success());
    Q_EMIT currentChanged();
    return loaded;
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
    if (position == position_ && currentRowId_) return current_;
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

Result RecordCursor::loadCurrent() {
    currentRowId_.reset();
    current_ = ContactRecord();
    locating_ = false;
    if (!isOpen() || position_ < 1 || position_ > positions_.size()) return Result::success();
    if (position_ > positions_.mappedRows() && !fileAsMapped()) return loadCountedFromStart();
    // Too far to count now: the build reaches the row and shows it then.
    if (!positions_.reaches(position_)) {
        locating_ = !positions_.complete();
        return Result::success();
    }
    Result error = Result::success();
    const auto rowid = positions_.rowidAt(position_, &error);
    return loadRow(rowid, error);
}

// Another program changed the file since the map began, so the rows known beyond the map
// may have moved. A row near the start is counted from the first row of the file as it is
// now; a farther one waits for the build, which begins again over the changed file.
Result RecordCursor::loadCountedFromStart() {
    if (position_ > positions_.reach()) {
        locating_ = !positions_.complete();
        return Result::success();
    }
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
