#include "RecordTableModel.h"

#include <limits>

namespace corvilo {

using corvilo::data::ContactRecord;
using corvilo::data::kColumnCount;
using corvilo::data::kColumnNames;
using corvilo::data::RecordCursor;

RecordTableModel::RecordTableModel(const RecordCursor& cursor, QObject* parent)
    : QAbstractTableModel(parent),
      cursor_(cursor),
      rowCount_(clampedCount(cursor.recordCount())),
      cache_(kCachedRows) {
    for (int column = 0; column < kColumnCount; ++column) {
        headings_[static_cast<size_t>(column)] =
            kColumnNames[static_cast<size_t>(column)].toString();
    }
    connect(&cursor_, &RecordCursor::rowsReset, this, &RecordTableModel::resetRows);
    connect(&cursor_, &RecordCursor::rowInserted, this, &RecordTableModel::showInsertedRow);
    connect(&cursor_, &RecordCursor::rowRemoved, this, &RecordTableModel::showRemovedRow);
    connect(&cursor_, &RecordCursor::rowChanged, this, &RecordTableModel::showChangedRow);
    connect(&cursor_, &RecordCursor::currentChanged, this, &RecordTableModel::followCurrent);
    connect(&cursor_, &RecordCursor::positionsExtended, this, &RecordTableModel::showMappedRows);
}

RecordTableModel::~RecordTableModel() = default;

int RecordTableModel::clampedCount(std::int64_t count) {
    return static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowCount_;
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || !checkIndex(index)) return QVariant();
    const ContactRecord* row = record(index.row());
    if (!row) return QString();
    const QString& text = (*row)[index.column()];
    return text.isNull() ? QString() : text;
}

const ContactRecord* RecordTableModel::record(int row) const {
    if (const ContactRecord* cached = cache_.object(row)) return cached;
    std::int64_t position = std::int64_t{row} + 1;
    if (shift_ && row >= shift_->from) {
        if (shift_->by < 0 && row == shift_->from) return nullptr;  // the removed row
        position += shift_->by;
    }
    auto fetched = cursor_.rowAt(position);
    ++rowsFetched_;
    // A row that could not be read (gone from the file, or not mapped yet) shows empty and
    // is read again next time.
    if (!fetched) {
        rowsMissing_ = true;
        return nullptr;
    }
    auto* stored = new ContactRecord(std::move(*fetched));
    cache_.insert(row, stored);
    return stored;
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !checkIndex(index)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= kColumnCount) return QVariant();
    return headings_[static_cast<size_t>(section)];
}

bool RecordTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return false;
    if (role != Qt::EditRole && role != Qt::DisplayRole) return false;
    headings_[static_cast<size_t>(section)] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

int RecordTableModel::currentRow() const {
    // A position still being counted is shown when it is known (currentChanged()).
    const auto position = cursor_.knownBookmark();
    if (!position || *position > rowCount_) return -1;
    return static_cast<int>(*position - 1);
}

void RecordTableModel::resetRows() {
    beginResetModel();
    cache_.clear();
    rowCount_ = clampedCount(cursor_.recordCount());
    endResetModel();
    Q_EMIT currentRowChanged(currentRow());
}

// The cursor has stored the row already; until the view is told, rows from it on are read
// one position further (shift), as they were before the insert.
void RecordTableModel::showInsertedRow(std::int64_t position) {
    const std::int64_t row = position - 1;
    if (row < 0 || row > rowCount_ || clampedCount(cursor_.recordCount()) != rowCount_ + 1) {
        resetRows();
        return;
    }
    cache_.clear();  // keyed by row, and the rows after the new one move
    shift_ = Shift{static_cast<int>(row), 1};
    beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
    shift_.reset();
    cache_.clear();
    ++rowCount_;
    endInsertRows();
}

// The same for a removed row: rows after it are read one position back until the view is
// told, and the removed row itself shows empty.
void RecordTableModel::showRemovedRow(std::int64_t position) {
    const std::int64_t row = position - 1;
    if (row < 0 || row >= rowCount_ || clampedCount(cursor_.recordCount()) != rowCount_ - 1) {
        resetRows();
        return;
    }
    cache_.clear();
    shift_ = Shift{static_cast<int>(row), -1};
    beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
    shift_.reset();
    cache_.clear();
    --rowCount_;
    endRemoveRows();
}

// A row the cursor stored a change to is read again when the view next asks for it.
void RecordTableModel::showChangedRow(std::int64_t position) {
    const std::int64_t row = position - 1;
    if (row < 0 || row >= rowCount_) return;
    cache_.remove(static_cast<int>(row));
    Q_EMIT dataChanged(index(static_cast<int>(row), 0),
                       index(static_cast<int>(row), kColumnCount - 1), {Qt::DisplayRole});
}

// Rows shown empty while the map was short of them are asked for again; the views repaint
// only what is in sight.
void RecordTableModel::showMappedRows() {
    if (!rowsMissing_ || rowCount_ == 0) return;
    rowsMissing_ = false;
    Q_EMIT dataChanged(index(0, 0), index(rowCount_ - 1, kColumnCount - 1), {Qt::DisplayRole});
}

void RecordTableModel::followCurrent() {
    // The cursor announces a changed set of rows with rowsReset; a count that differs all
    // the same is taken as one.
    if (clampedCount(cursor_.recordCount()) != rowCount_) {
        resetRows();
        return;
    }
    Q_EMIT currentRowChanged(currentRow());
}

}  // namespace corvilo
