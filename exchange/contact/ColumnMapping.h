#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

#include "ContactRecord.h"

namespace corvilo::exchange {

// Which columns of a table (a CSV file's header, an Access table's columns) fill which of
// the nine fields. Several columns may fill one field: the first that is not empty does,
// and the others are kept in the remarks under their column's name.
class ColumnMapping {
public:
    // Columns named as our columns (CNAME ... REMARK, any case) or as the grid's headings
    // (中文姓名 ...); with `foreignHeaders`, also the headers Google Contacts, Outlook and
    // Thunderbird write ("Given Name", "E-mail 1 - Value", "Mobile Phone", ...).
    static ColumnMapping byNames(const QStringList& columns, bool foreignHeaders);

    // A mapping given as "FIELD=COLUMN,FIELD=COLUMN" (FIELD one of our nine column names,
    // COLUMN a column's name in any case); nothing, and the reason in `*error`, when a
    // field or a column does not exist.
    static std::optional<ColumnMapping> fromText(const QStringList& columns, QStringView text,
                                                 QString* error);

    // Whether any column fills any field.
    bool mapsAnything() const;
    // The columns that fill nothing.
    QStringList unusedColumns() const;
    // The columns filling `field`, by name, in order.
    QStringList columnsOf(int field) const;

    // The contact of one row (values in column order; missing ones count as empty).
    data::ContactRecord apply(const QStringList& row) const;

private:
    enum class NamePart { Full, Given, Family, Middle };

    QStringList columns_;
    std::array<QList<int>, data::kColumnCount> fields_;
    QList<std::pair<NamePart, int>> nameParts_;  // names for CNAME or ENAME by their script

    void addField(int field, int column) { fields_[static_cast<size_t>(field)].append(column); }
    bool uses(int column) const;
    QString composedName(const QStringList& row) const;
};

}  // namespace corvilo::exchange
