#pragma once

#include <QAbstractTableModel>

#include "RecordCursor.h"

namespace corvilo {

// The record cursor's current contact as a table of one row, one column per column of
// `data`, for a QDataWidgetMapper to bind the window's text boxes to.
//
// The row reads the current row's values, pending edits included, and is empty where the
// cursor has no row. Setting a value writes it into the cursor's pending edit; a value the
// cursor refuses is reported through valueRefused(), with the cursor's reason.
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

    corvilo::data::RecordCursor& cursor_;
};

}  // namespace corvilo
