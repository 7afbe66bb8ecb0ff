/*
 * Presents the cursor's current row as a one-row table and keeps in shown_ a copy of what was last
 * announced. Reads go straight to the cursor; edits pass through setData() into it. On
 * currentChanged the new row is compared with shown_ column by column, and dataChanged goes out
 * just for the differences and for columns with a refused edit.
 */
#include "CurrentContactModel.h"

#include "ContactColumns.h"

namespace corvilo {

using corvilo::data::kColumnCount;

CurrentContactModel::CurrentContactModel(corvilo::data::RecordCursor& cursor, QObject* parent)
    : QAbstractTableModel(parent), cursor_(cursor) {
    for (int column = 0; column < kColumnCount; ++column) {
        shown_[column] = cursor_.value(column);
        columns_[static_cast<size_t>(column)] = index(0, column);
    }
    connect(&cursor_, &corvilo::data::RecordCursor::currentChanged, this,
            &CurrentContactModel::showCurrentRow);
}

CurrentContactModel::~CurrentContactModel() = default;

int CurrentContactModel::rowCount(const QModelIndex& parent) const {
    // Always the one row: without a current contact it shows empty, and typing into it is
    // refused by the cursor, which says why.
    return parent.isValid() ? 0 : 1;
}

int CurrentContactModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CurrentContactModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return cursor_.value(index.column());
}

bool CurrentContactModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole) return false;
    const int column = index.column();
    if (const corvilo::platform::Result taken = cursor_.setValue(column, value.toString());
        !taken) {
        // No dataChanged follows a refusal and shown_ keeps the old value, so this bit is what
        // gets the column announced at the next currentChanged.
        refused_.set(static_cast<size_t>(column));
        Q_EMIT valueRefused(taken.error());
        return false;
    }
    // Without this update a later move could miss a change: with "A" edited to "B", a next row
    // holding "A" would compare equal to the old copy and the box would keep "B".
    shown_[column] = cursor_.value(column);
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags CurrentContactModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void CurrentContactModel::showCurrentRow() {
    // Each run of changed columns is announced at once, so that a row that differs in
    // every column is one announcement.
    int runStart = -1;
    // If columns 1, 2 and 5 differ, column 3 closes the first run as 1 to 2 and column 6 closes
    // the second as 5 to 5.
    for (int column = 0; column < kColumnCount; ++column) {
        QString value = cursor_.value(column);
        const bool changed = refused_.test(static_cast<size_t>(column)) || value != shown_[column];
        if (changed) {
            shown_[column] = std::move(value);
            if (runStart < 0) runStart = column;
        } else if (runStart >= 0) {
            announce(runStart, column - 1);
            runStart = -1;
        }
    }
    refused_.reset();
    // A run that reaches the last column has no unchanged column after it to close it.
    if (runStart >= 0) announce(runStart, kColumnCount - 1);
}

void CurrentContactModel::announce(int first, int last) {
    Q_EMIT dataChanged(index(0, first), index(0, last));
}

}  // namespace corvilo
