#pragma once

#include <QStringList>
#include <QWidget>
#include <array>

#include "ContactColumns.h"

class QComboBox;
class QLabel;

namespace corvilo::exchange {

// The mapping step of an import: for each of the nine fields a list of the source's
// columns (a CSV file's header, an Access table's columns) to take it from, or none. Each
// list starts at the column the automatic match by names chose; as long as the user
// changes none of them, the import matches by names itself (which also puts a name
// together from given and family names, and keeps further columns in the remarks).
class ColumnPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColumnPicker(QWidget* parent = nullptr);

    // The source's columns, and the automatic match preselected; none clears the lists.
    void setColumns(const QStringList& columns);
    const QStringList& columns() const { return columns_; }

    // "FIELD=COLUMN,…" for the import once a list was changed; empty while none was.
    QString mapText() const;

    // The list of one field, for tests and screenshots.
    QComboBox* picker(int field) const { return pickers_[static_cast<size_t>(field)]; }

private:
    QStringList columns_;
    std::array<QComboBox*, data::kColumnCount> pickers_{};
    std::array<int, data::kColumnCount> automatic_{};  // the index each list started at
    QLabel* hint_;
};

}  // namespace corvilo::exchange
