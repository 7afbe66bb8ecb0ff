#include "RecordCursor.h"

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

}  // namespace

RecordCursor::RecordCursor(QObject* parent) : QObject(parent) {}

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
    seenDataVersion_ = store_.dataVersion();
    position_ = map_.empty() ? 0 : 1;
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return Result::success();
}

void RecordCursor::close() {
    store_.close();
    map_.clear();
    position_ = 0;
    current_ = ContactRecord();
    pending_.reset();
    seenDataVersion_ = -1;
}

bool RecordCursor::isOpen() const {
    return store_.isOpen();
}

Result RecordCursor::loadPositions() {
    // One read transaction, so that the count and the bounds describe the same state of a
    // file another program may be changing between them.
    ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    ContactStore::RowIdRange range;
    if (Result read = store_.readRowIdRange(range); !read) return read;
    // Without gaps the map is a single run, known from three indexed lookups.
    if (range.dense()) {
        map_.assignDense(range.first, range.count);
        return Result::success();
    }
    PositionMap map;
    if (Result read = store_.readRowIds([&map](RowId rowid) { map.insert(rowid); }); !read)
        return read;
    map_ = std::move(map);
    return Result::success();
}

Result RecordCursor::reloadIfChangedElsewhere() {
    if (!isOpen()) return notOpen();
    // Our own changes are already in the map; data_version moves only when another
    // connection has committed, and only then do the positions need reading again.
    const long long version = store_.dataVersion();
    if (version == seenDataVersion_) return Result::success();
    Result loaded = loadPositions();
    if (loaded) seenDataVersion_ = version;
    return loaded;
}

bool RecordCursor::bof() const {
    if (isAddingNew()) return false;
    return map_.empty() || position_ < 1;
}

bool RecordCursor::eof() const {
    if (isAddingNew()) return false;
    return map_.empty() || position_ > map_.size();
}

std::optional<std::int64_t> RecordCursor::bookmark() const {
    if (isAddingNew() || bof() || eof()) return std::nullopt;
    return position_;
}

std::int64_t RecordCursor::recordCount() const {
    return map_.size();
}

Result RecordCursor::moveTo(std::int64_t position) {
    if (pending_) return editPending();
    position_ = position;
    Result loaded = loadCurrent();
    Q_EMIT currentChanged();
    return loaded;
}

Result RecordCursor::setBookmark(std::int64_t position) {
    if (position < 1 || position > map_.size()) {
        return Result::failure(QStringLiteral("沒有第 %1 筆資料。").arg(position));
    }
    return moveTo(position);
}

Result RecordCursor::moveFirst() {
    return moveTo(map_.empty() ? 0 : 1);
}

Result RecordCursor::moveLast() {
    return moveTo(map_.empty() ? 0 : map_.size());
}

Result RecordCursor::movePrevious() {
    if (bof()) return Result::failure(QStringLiteral("已在第一筆資料之前。"));
    return moveTo(position_ - 1);
}

Result RecordCursor::moveNext() {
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
    pending_.reset();
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return stored;
}

Result RecordCursor::insertPending() {
    RowId rowid = 0;
    if (Result inserted = store_.insert(pending_->values, &rowid); !inserted) return inserted;
    map_.insert(rowid);
    position_ = map_.positionOf(rowid).value_or(map_.size());
    return Result::success();
}

Result RecordCursor::updatePending() {
    const auto rowid = map_.rowidAt(position_);
    if (!rowid) return noCurrentRow();
    return store_.update(*rowid, current_, pending_->values, pending_->changed);
}

Result RecordCursor::cancel() {
    return Result::success();
}

Result RecordCursor::deleteCurrent() {
    if (!isOpen()) return notOpen();
    if (isAddingNew() || bof() || eof()) return noCurrentRow();
    if (Result removed = store_.remove(*map_.rowidAt(position_), current_); !removed)
        return removed;
    pending_.reset();
    map_.removeAt(position_);
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return Result::success();
}

Result RecordCursor::requery() {
    pending_.reset();
    if (!path_.isEmpty() && (!isOpen() || !store_.checkFileStillThere()))
        return open(QString(path_));
    Result reloaded = reloadIfChangedElsewhere();
    position_ = map_.empty() ? 0 : 1;
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return reloaded;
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
    const bool forward = direction == Direction::Forward;
    std::optional<std::int64_t> found;
    if (const auto from = searchStart(direction)) {
        std::optional<RowId> rowid;
        // A NULL is never equal to a text: the search compares texts, empty included.
        const QString text = value.isNull() ? QStringLiteral("") : value;
        if (Result searched = store_.findNearest(column, text, direction, *from, rowid); !searched)
            return searched;
        // A row another program added since the last reload has no position yet; it is
        // found after the next Requery.
        if (rowid) found = map_.positionOf(*rowid);
    }
    return moveTo(found ? *found : (forward ? map_.size() + 1 : 0));
}

std::optional<RowId> RecordCursor::searchStart(Direction direction) const {
    const bool forward = direction == Direction::Forward;
    if (map_.empty()) return std::nullopt;
    if (position_ < 1) return forward ? map_.rowidAt(1) : std::nullopt;
    if (position_ > map_.size()) return forward ? std::nullopt : map_.rowidAt(map_.size());
    return map_.rowidAt(position_);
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
        pending_ = PendingEdit{false, current_, {}};
    }
    pending_->values[column] = text;
    pending_->changed.set(static_cast<size_t>(column));
    return Result::success();
}

std::optional<ContactRecord> RecordCursor::rowAt(std::int64_t position) const {
    const auto rowid = map_.rowidAt(position);
    if (!rowid || !isOpen()) return std::nullopt;
    if (position == position_) return current_;
    return store_.read(*rowid);
}

Result RecordCursor::loadCurrent() {
    const auto rowid = map_.rowidAt(position_);
    if (!rowid || !isOpen()) {
        current_ = ContactRecord();
        return Result::success();
    }
    Result error = Result::success();
    current_ = store_.read(*rowid, &error).value_or(ContactRecord());
    return error;
}

}  // namespace corvilo::data
