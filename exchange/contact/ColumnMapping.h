#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

#include "ColumnChoice.h"
#include "ComposedColumn.h"
#include "ContactRecord.h"

namespace corvilo::exchange {

// Which columns of a table (a CSV file's header, an Access table's columns) fill which of
// the nine fields. Several columns may fill one field: the first that is not empty does,
// and the others are kept in the remarks under their column's name.
class ColumnMapping {
public:
    // Columns named as our columns (CNAME ... REMARK, any case) or as the grid's headings
    // (中文姓名 ...); with `foreignHeaders`, also the headers Google Contacts, Outlook and
    // Thunderbird write ("Given Name", "E-mail 1 - Value", "Mobile Phone", ...), and their
    // name columns ("Name", else "Given Name", "Family Name" ...) make up a name for a
    // contact with neither name: into CNAME or ENAME by its script, or into the one of them
    // that no column of ours fills.
    static ColumnMapping byNames(const QStringList& columns, bool foreignHeaders);

    // The columns the user chose (each found by its name as it stands, else the first in
    // any case and without surrounding spaces); a composed name from the name columns byNames()
    // knows. Nothing, and the reason in `*error`, when a column does not exist or when nothing at
    // all is chosen.
    static std::optional<ColumnMapping> chosen(const QStringList& columns,
                                               const ColumnChoice& choice, QString* error);

    // Whether any column fills any field.
    bool mapsAnything() const;
    // The columns that fill nothing.
    QStringList unusedColumns() const;
    // The columns filling `field`, by name or by their index in the columns, in order.
    QStringList columnsOf(int field) const;
    const QList<int>& columnIndexesOf(int field) const {
        return fields_[static_cast<size_t>(field)];
    }
    // Whether the composed name may fill `field`, and the columns it is made of.
    bool takesComposedName(int field) const { return nameFields_.contains(field); }
    QStringList nameColumns() const;

    // The contact of one row (values in column order; missing ones count as empty).
    data::ContactRecord apply(const QStringList& row) const;

private:
    enum class NamePart { Full, Given, Family, Middle };

    QStringList columns_;
    std::array<QList<int>, data::kColumnCount> fields_;
    QList<std::pair<NamePart, int>> nameParts_;  // the columns of the composed name
    QList<int> nameFields_;                      // CNAME, ENAME or both: which it fills

    std::vector<ComposedColumn> composed_;  // those standing for their first column

    void addComposed(const ComposedColumn& composed);
    const ComposedColumn* composedAt(int field, int column) const;
    void addField(int field, int column) { fields_[static_cast<size_t>(field)].append(column); }
    void addNameParts();
    void addForeignHeaders();
    bool uses(int column) const;
    QString composedName(const QStringList& row) const;
    void fillComposedName(const QStringList& row, data::ContactRecord& record) const;
};

}  // namespace corvilo::exchange
