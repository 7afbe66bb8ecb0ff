#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>

#include "ColumnChoice.h"
#include "ColumnMapping.h"
#include "ContactColumns.h"

class QComboBox;
class QLabel;

namespace corvilo::exchange {

// The mapping step of an import: for each of the nine fields a list of the source's
// columns (a CSV file's header, an Access table's columns) to take it from, or none. Each
// list starts at what the automatic match by names takes for its field, including a name
// made up of the source's name columns ("Name", or given and family names); as long as
// the user changes none of them, the import matches by names itself.
class ColumnPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColumnPicker(QWidget* parent = nullptr);

    // The source's columns, and the automatic match preselected: with `foreignHeaders` it
    // knows the headers other address books write, as a CSV import does. None clears the
    // lists.
    void setColumns(const QStringList& columns, bool foreignHeaders);
    const QStringList& columns() const { return columns_; }

    // The columns chosen, once a list was changed (a list left as it started keeps all the
    // automatic match takes for it); nothing while none was.
    std::optional<ColumnChoice> choice() const;

    // The list of one field, for tests and screenshots.
    QComboBox* picker(int field) const { return pickers_[static_cast<size_t>(field)]; }

    // Puts the pickers in the Tab order between `before` and `after`, row by row.
    void continueKeyboardOrder(QWidget* before, QWidget* after) const;

private:
    void fillList(int field);
    QString tipFor(int field, int index) const;
    void addColumn(ColumnChoice& choice, int field, int column) const;

    QStringList columns_;
    ColumnMapping automatic_;
    std::array<QComboBox*, data::kColumnCount> pickers_{};
    std::array<int, data::kColumnCount> automaticIndex_{};  // the index each list started at
    QLabel* hint_;
};

}  // namespace corvilo::exchange
