#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <array>
#include <bitset>

#include "ContactRecord.h"
#include "RecordCursor.h"

namespace corvilo {

// The record cursor's current contact as a table of one row, one column per column of
// `data`, for a QDataWidgetMapper to bind the window's text boxes to.
//
// The row reads the current row's values, pending edits included, and is empty where the
// cursor has no row. Setting a value writes it into the cursor's pending edit; a value the
// cursor refuses is reported through valueRefused(), with the cursor's reason.
//
// When the cursor stands on another row, only the columns whose value differs from the
// row shown before are announced as changed: a move then costs the window only the boxes
// whose text changes.
class CurrentContactModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit CurrentContactModel(corvilo::data::RecordCursor& cursor, QObject* parent = nullptr);
    ~CurrentContactModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void valueRefused(const QString& reason);

private:
    void showCurrentRow();
    // Announces the columns from `first` to `last` as changed.
    void announce(int first, int last);

    corvilo::data::RecordCursor& cursor_;
    // The values last announced, as the bound boxes show them.
    corvilo::data::ContactRecord shown_;
    // Columns whose refused text is still in their box: announced with the next row even
    // where its value is the same.
    std::bitset<corvilo::data::kColumnCount> refused_;
    // The model's own hold on each column's index. The mapper points each box at its column
    // again whenever it writes the box; with the index held here that finds it in place,
    // where it would otherwise make a new one and drop the old one at every write.
    std::array<QPersistentModelIndex, corvilo::data::kColumnCount> columns_;
};

}  // namespace corvilo
