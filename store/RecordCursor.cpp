#include "RecordCursor.h"

#include <limits>

#include "FindCriterion.h"
#include "ReadTransaction.h"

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

Result stillLocating() {
    return Result::failure(QStringLiteral("這筆資料還在讀取中,請稍候再試。"));
}

Result noSuchRow(std::int64_t position) {
    return Result::failure(QStringLiteral("沒有第 %1 筆資料。").arg(position));
}

// How often the watch asks whether another program changed the file: one cheap query of
// SQLite's data version, so that its change shows within a second.
constexpr int kWatchIntervalMs = 250;

}  // namespace

RecordCursor::RecordCursor(QObject* parent)
    : QObject(parent), builder_(store_, [this] { return waiting(); }) {
    connect(&builder_, &PositionBuilder::extended, this, &RecordCursor::afterExtend);
    connect(&builder_, &PositionBuilder::counted, this, &RecordCursor::positionFound);
    connect(&builder_, &PositionBuilder::changedElsewhereWhileBuilding, this,
            &RecordCursor::followBetweenEvents);
    watch_.setInterval(kWatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, &RecordCursor::watchTick);
}

RecordCursor::~RecordCursor() {
    close();
}

Result RecordCursor::open(const QString& nativePath) {
    close();
    path_ = nativePath;
    const Result opened = openFile();
    const Result shown = opened ? standAt(Landing::first().in(recordCount())) : opened;
    announce(true);
    return shown;
}

Result RecordCursor::openFile() {
    Result result = store_.open(path_);
    if (result) {
        if (Result loaded = builder_.reset(); !loaded)
            result = ContactStore::unusable(path_, loaded.error());
    }
    if (!result) close();
    return result;
}

void RecordCursor::close() {
    builder_.clear();
    store_.close();
    pending_.reset();
    failedVersion_ = -1;
    static_cast<void>(standAt(0));  // a closed store reads nothing
}

bool RecordCursor::isOpen() const {
    return store_.isOpen();
}

PositionBuilder::Waiting RecordCursor::waiting() const {
    if (place_ == Place::Counting) return {.position = std::nullopt, .rowid = currentRowId_};
    if (place_ == Place::Locating) return {.position = position_, .rowid = std::nullopt};
    return {};
}

// ---- where the cursor stands --------------------------------------------------------

bool RecordCursor::bof() const {
    if (isAddingNew() || place_ == Place::Counting) return false;
    return positions().empty() || place_ == Place::BeforeFirst;
}

bool RecordCursor::eof() const {
    if (isAddingNew() || place_ == Place::Counting) return false;
    return positions().empty() || place_ == Place::AfterLast;
}

std::optional<std::int64_t> RecordCursor::bookmark() const {
    if (place_ == Place::Counting && !isAddingNew()) return positionOf(*currentRowId_);
    return knownBookmark();
}

std::optional<std::int64_t> RecordCursor::knownBookmark() const {
    if (isAddingNew() || bof() || eof()) return std::nullopt;
    if (place_ != Place::OnRow && place_ != Place::Locating) return std::nullopt;
    return position_;
}

Result RecordCursor::standAt(std::int64_t position) {
    position_ = position;
    currentRowId_.reset();
    current_ = ContactRecord();
    if (!isOpen() || position < 1 || positions().empty()) {
        place_ = Place::BeforeFirst;
        return Result::success();
    }
    if (position > positions().size()) {
        place_ = Place::AfterLast;
        return Result::success();
    }
    place_ = Place::OnRow;
    const RowPositions& map = positions();
    // Another program changed the file since the map began, so the rows known beyond the
    // map may have moved: a row near the start is counted from the first row of the file as
    // it is now.
    const bool countFromStart = position > map.mappedRows() && !builder_.fileAsMapped();
    // Too far to count now: the build reaches the row and shows it then.
    if (countFromStart ? position > map.reach() : !map.reaches(position)) {
        if (!map.complete()) place_ = Place::Locating;
        builder_.wake();
        return Result::success();
    }
    Result error = Result::success();
    const auto rowid = countFromStart ? builder_.rowidCountedFromStart(position, error)
                                      : map.rowidAt(position, &error);
    if (!error) return error;
    return readRow(rowid);
}

// The row is the current one by its rowid: working it out again from a position could land
// on a neighbour when another program adds or deletes a row in between.
Result RecordCursor::standOnRow(RowId rowid) {
    place_ = Place::OnRow;
    if (Result read = readRow(rowid); !read) return read;
    // One snapshot for the step's queries, or a commit between them could shift the count.
    ReadTransaction snapshot(store_.database());
    Result counted = snapshot.result();
    std::optional<std::int64_t> position;
    if (counted) position = builder_.positions().countToward(rowid, positions().reach(), &counted);
    if (!counted) {
        currentRowId_.reset();
        current_ = ContactRecord();
        return counted;
    }
    if (position) {
        position_ = *position;
    } else {
        place_ = Place::Counting;  // the build counts the rest between events
        builder_.wake();
    }
    return Result::success();
}

Result RecordCursor::readRow(std::optional<RowId> rowid) {
    currentRowId_ = rowid;
    current_ = ContactRecord();
    if (!rowid) return Result::success();
    ++currentRowReads_;
    Result error = Result::success();
    current_ = store_.read(*rowid, &error).value_or(ContactRecord());
    return error;
}

// ---- moves --------------------------------------------------------------------------

Result RecordCursor::moveTo(std::int64_t position) {
    if (pending_) return editPending();
    const Result shown = standAt(position);
    Q_EMIT currentChanged();
    return shown;
}

Result RecordCursor::followWhileBuilding() {
    if (isOpen() && !pending_ && !positions().complete() && changedElsewhere())
        return restartAfterOutsideChange();
    return Result::success();
}

Result RecordCursor::setBookmark(std::int64_t position) {
    if (Result followed = followWhileBuilding(); !followed) return followed;
    if (position < 1 || position > recordCount()) return noSuchRow(position);
    return moveTo(position);
}

Result RecordCursor::moveFirst() {
    if (Result followed = followWhileBuilding(); !followed) return followed;
    return moveTo(positions().empty() ? 0 : 1);
}

Result RecordCursor::moveLast() {
    if (Result followed = followWhileBuilding(); !followed) return followed;
    return moveTo(positions().empty() ? 0 : recordCount());
}

Result RecordCursor::movePrevious() {
    if (Result followed = followWhileBuilding(); !followed) return followed;
    if (place_ == Place::Counting) return moveByRowId(SearchDirection::Backward);
    if (bof()) return Result::failure(QStringLiteral("已在第一筆資料之前。"));
    return moveTo(position_ - 1);
}

Result RecordCursor::moveNext() {
    if (Result followed = followWhileBuilding(); !followed) return followed;
    if (place_ == Place::Counting) return moveByRowId(SearchDirection::Forward);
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
    if (!next) return moveTo(forward ? recordCount() + 1 : 0);
    const Result stood = standOnRow(*next);
    Q_EMIT currentChanged();
    return stood;
}

// ---- changes ------------------------------------------------------------------------

Result RecordCursor::addNew() {
    // A file that could not be used when last read (deleted, say) may be back: try it
    // again, or the new row could not be stored however it is typed.
    if (!isOpen() && !path_.isEmpty()) {
        if (Result reopened = open(QString(path_)); !isOpen()) return reopened;
    }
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
    bool reset = false;
    if (Result stored = storePending(reset); !stored) return stored;
    // A changed row is read again where it stands, also while its position is counted.
    const Result shown = place_ == Place::Counting ? readRow(currentRowId_) : standAt(position_);
    announce(reset);
    return shown;
}

// The cursor stands on the stored row afterwards, as it was written, unread.
Result RecordCursor::storePending(bool& reset) {
    if (pending_->isNew) {
        RowId rowid = 0;
        if (Result inserted = store_.insert(pending_->values, &rowid); !inserted) return inserted;
        builder_.positions().inserted(rowid);
        position_ = positions().positionOf(rowid).value_or(recordCount());
        place_ = Place::OnRow;
        currentRowId_ = rowid;
    } else {
        if (!currentRowId_) return noCurrentRow();
        if (Result updated =
                store_.update(*currentRowId_, current_, pending_->values, pending_->changed);
            !updated)
            return updated;
    }
    const bool added = pending_->isNew;
    current_ = pending_->values;
    pending_.reset();
    if (added) {
        Q_EMIT rowInserted(position_);
    } else if (place_ == Place::Counting) {
        reset = true;  // the views cannot be told which position changed
    } else {
        Q_EMIT rowChanged(position_);
    }
    return Result::success();
}

Result RecordCursor::cancel() {
    return Result::success();
}

Result RecordCursor::refuseUnlessOnRow() const {
    if (!isOpen()) return notOpen();
    if (isAddingNew() || bof() || eof()) return noCurrentRow();
    if (place_ == Place::Locating) return stillLocating();
    if (!currentRowId_) return noCurrentRow();
    return Result::success();
}

Result RecordCursor::deleteCurrent() {
    const std::optional<RowId> rowid = currentRowId_;
    const std::int64_t position = position_;
    bool reset = false;
    if (Result removed = removeCurrent(reset); !removed) return removed;
    const Result stood = reset ? standAfterRemoved(*rowid) : standAt(position);
    announce(reset);
    return stood;
}

// The cursor keeps the removed row's place, with no row read for it yet.
Result RecordCursor::removeCurrent(bool& reset) {
    if (Result refused = refuseUnlessOnRow(); !refused) return refused;
    const RowId rowid = *currentRowId_;
    if (Result removed = store_.remove(rowid, current_); !removed) return removed;
    pending_.reset();
    currentRowId_.reset();
    current_ = ContactRecord();
    // The views cannot be told which position went while it is counted: they read the
    // rows again.
    if (place_ == Place::Counting) {
        builder_.positions().removed(rowid);
        reset = true;
    } else {
        builder_.positions().removedAt(position_, rowid);
        Q_EMIT rowRemoved(position_);
    }
    return Result::success();
}

// The cursor stands on the next row, whose position is the removed one's, still being
// counted.
Result RecordCursor::standAfterRemoved(RowId rowid) {
    Result error = Result::success();
    const auto next = store_.rowIdAtOffset(rowid, 0, SearchDirection::Forward, &error);
    if (next) return standOnRow(*next);
    if (!error) return error;
    return standAt(recordCount() + 1);
}

// ---- reloads ------------------------------------------------------------------------

RecordCursor::Reloaded RecordCursor::reload(Landing landing) {
    bool reset = false;
    Reloaded outcome = reloadQuietly(landing, reset);
    announce(reset);
    return outcome;
}

RecordCursor::Reloaded RecordCursor::updateThenReload(Landing landing) {
    bool reset = false;
    Reloaded outcome;
    if (!isOpen()) {
        outcome.step = notOpen();
    } else if (pending_) {
        outcome.step = storePending(reset);
    }
    if (!outcome.step) return outcome;
    const std::optional<RowId> stored = currentRowId_;
    outcome = reloadQuietly(landing, reset);
    // A landing gone with another program's deletes: the saved row, where it still is.
    if (!outcome.landing && outcome.reload && stored && standsStill(*stored))
        outcome.reload = standOnRow(*stored);
    announce(reset);
    return outcome;
}

bool RecordCursor::standsStill(RowId rowid) const {
    Result error = Result::success();
    return store_.rowIdAtOffset(rowid, 0, SearchDirection::Forward, &error) == rowid;
}

RecordCursor::Reloaded RecordCursor::deleteThenReload(Landing landing) {
    bool reset = false;
    Reloaded outcome;
    outcome.step = removeCurrent(reset);
    if (!outcome.step) return outcome;
    outcome = reloadQuietly(landing, reset);
    announce(reset);
    return outcome;
}

// One row read, for the landing, whatever came before it.
RecordCursor::Reloaded RecordCursor::reloadQuietly(Landing landing, bool& reset) {
    Reloaded outcome;
    pending_.reset();
    outcome.reload = reloadRows(reset);
    const std::int64_t count = recordCount();
    std::int64_t position = landing.in(count);
    if (!landing.isFirst() && (position < 1 || position > count)) {
        outcome.landing = noSuchRow(position);
        position = Landing::first().in(count);
    }
    const Result shown = standAt(position);
    if (outcome.reload) outcome.reload = shown;
    return outcome;
}

Result RecordCursor::reloadRows(bool& reset) {
    if (!path_.isEmpty() && (!isOpen() || !store_.checkFileStillThere())) {
        reset = true;
        close();
        return openFile();
    }
    if (!changedElsewhere()) return Result::success();
    reset = true;
    return builder_.reset();
}

void RecordCursor::announce(bool reset) {
    if (reset) Q_EMIT rowsReset();
    Q_EMIT currentChanged();
}

// ---- another program's changes ------------------------------------------------------

void RecordCursor::watchChangesElsewhere(bool on) {
    if (on) {
        watch_.start();
    } else {
        watch_.stop();
    }
}

// Another program writing holds the file locked: the tick asks again next time rather than
// hold the window until it is done.
void RecordCursor::watchTick() {
    if (!isOpen() || pending_) return;
    if (builder_.changedElsewhereWithoutWaiting().value_or(false)) followBetweenEvents();
}

// Told once for each state of the file: the next tick or slice meets the same failure.
void RecordCursor::followBetweenEvents() {
    const long long version = store_.dataVersion();
    if (version == failedVersion_) return;
    if (Result followed = restartAfterOutsideChange(); !followed) {
        failedVersion_ = version;
        Q_EMIT failedBetweenEvents(followed.error());
    }
}

// The map begins again over the file as it is now; the cursor stays on its row, or on the
// next one when another program deleted it, and its position is counted afresh.
Result RecordCursor::restartAfterOutsideChange() {
    const std::optional<RowId> rowid = currentRowId_;
    const Place was = place_;
    const bool wasEmpty = positions().empty();
    const std::int64_t position = position_;
    if (Result loaded = builder_.reset(); !loaded) return loaded;
    Result followed = Result::success();
    if (pending_) {
        // What is being typed stays; the row under it is followed when it is stored.
    } else if (wasEmpty || was == Place::BeforeFirst) {
        followed = standAt(Landing::first().in(recordCount()));
    } else if (was == Place::AfterLast) {
        followed = standAt(recordCount() + 1);
    } else {
        const auto now = rowid
                             ? store_.rowIdAtOffset(*rowid, 0, SearchDirection::Forward, &followed)
                             : std::nullopt;
        // A lookup that failed says nothing of where the row went: the cursor stays put
        // rather than fall to the last row.
        if (now) {
            followed = standOnRow(*now);
        } else if (followed) {
            followed = standAt(rowid ? recordCount() : std::min(position, recordCount()));
        }
    }
    announce(true);
    return followed;
}

// ---- the build's news ---------------------------------------------------------------

void RecordCursor::afterExtend() {
    if (place_ == Place::Locating && positions().knowsExactly(position_)) {
        const Result shown = standAt(position_);
        Q_EMIT currentChanged();
        if (!shown) Q_EMIT failedBetweenEvents(shown.error());
    }
    // The map may have passed the row whose position was being counted.
    if (place_ == Place::Counting) {
        if (const auto mapped = positions().mappedPosition(*currentRowId_)) positionFound(*mapped);
    }
    Q_EMIT positionsExtended();
}

void RecordCursor::positionFound(std::int64_t position) {
    if (place_ != Place::Counting || !currentRowId_) return;
    place_ = Place::OnRow;
    position_ = position;
    Q_EMIT positionCounted(*currentRowId_, position);
    Q_EMIT currentChanged();
}

Result RecordCursor::completePositions() {
    while (isOpen() && !positions().complete()) {
        // A restart that fails would leave the versions apart and this loop spinning.
        if (changedElsewhere()) {
            if (Result restarted = restartAfterOutsideChange(); !restarted) return restarted;
            continue;
        }
        if (Result extended = builder_.extendAtOnce(); !extended) return extended;
    }
    if (isOpen()) afterExtend();
    return Result::success();
}

// ---- search -------------------------------------------------------------------------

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
    if (place_ == Place::Locating) return stillLocating();
    if (Result followed = followWhileBuilding(); !followed) return followed;
    const bool forward = direction == Direction::Forward;
    if (const auto from = searchStart(direction)) {
        std::optional<RowId> rowid;
        // A NULL is never equal to a text: the search compares texts, empty included.
        const QString text = value.isNull() ? QStringLiteral("") : value;
        if (Result searched = store_.findNearest(column, text, direction, *from, rowid); !searched)
            return searched;
        // A row another program added since the last reload has no position yet; it is
        // found after the next reload.
        if (rowid && positions().canHold(*rowid)) {
            const Result stood = standOnRow(*rowid);
            Q_EMIT currentChanged();
            return stood;
        }
    }
    return moveTo(forward ? recordCount() + 1 : 0);
}

std::optional<RowId> RecordCursor::searchStart(Direction direction) const {
    const bool forward = direction == Direction::Forward;
    if (positions().empty()) return std::nullopt;
    if (place_ == Place::BeforeFirst) return forward ? positions().rowidAt(1) : std::nullopt;
    if (place_ == Place::AfterLast)
        return forward ? std::nullopt : positions().rowidAt(recordCount());
    return currentRowId_;
}

// ---- values -------------------------------------------------------------------------

QString RecordCursor::value(int column) const {
    if (column < 0 || column >= kColumnCount) return QString();
    return pending_ ? pending_->values[column] : current_[column];
}

Result RecordCursor::setValue(int column, const QString& text) {
    if (column < 0 || column >= kColumnCount)
        return Result::failure(QStringLiteral("沒有這個欄位。"));
    if (!pending_) {
        if (bof() || eof()) return noCurrentRow();
        if (place_ == Place::Locating) return stillLocating();
        pending_ = PendingEdit{false, current_, {}};
    }
    pending_->values[column] = text;
    pending_->changed.set(static_cast<size_t>(column));
    return Result::success();
}

std::optional<ContactRecord> RecordCursor::rowAt(std::int64_t position) const {
    if (!isOpen() || position < 1 || position > recordCount()) return std::nullopt;
    if (place_ == Place::OnRow && position == position_ && currentRowId_) return current_;
    const RowPositions& map = positions();
    // A row beyond the map after another program's change waits for the build, which
    // begins again over the file as it is now.
    if (position > map.mappedRows() && !builder_.fileAsMapped()) return std::nullopt;
    if (!map.reaches(position)) {
        builder_.want(position);  // the build counts toward it next
        return std::nullopt;
    }
    const auto rowid = map.rowidAt(position);
    if (!rowid) return std::nullopt;
    return store_.read(*rowid);
}

}  // namespace corvilo::data
