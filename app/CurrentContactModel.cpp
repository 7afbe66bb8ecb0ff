#include "CurrentContactModel.h"

#include "ContactColumns.h"

using corvilo::data::kColumnCount;

CurrentContactModel::CurrentContactModel(corvilo::data::RecordCursor& cursor, QObject* parent)
    : QAbstractTableModel(parent), cursor_(cursor) {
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
    if (const corvilo::platform::Result taken = cursor_.setValue(index.column(), value.toString());
        !taken) {
        Q_EMIT valueRefused(taken.error());
        return false;
    }
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags CurrentContactModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void CurrentContactModel::showCurrentRow() {
    Q_EMIT dataChanged(index(0, 0), index(0, kColumnCount - 1), {Qt::DisplayRole, Qt::EditRole});
}
