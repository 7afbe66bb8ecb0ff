#pragma once

#include <QString>
#include <optional>

namespace corvilo::data {

// An equality criterion on one column, as a search gives it: `column='text'`.
// The column is named in any letter case; the text is a single-quoted literal in which a
// doubled quote stands for one quote. Blanks around the column name and the equals sign
// are allowed; nothing may follow the closing quote but blanks.
struct FindCriterion {
    int column = 0;
    QString value;

    // Nothing when the text is not such a criterion or names no column of the table.
    static std::optional<FindCriterion> parse(const QString& text);

    // The criterion text for a column name and a value, every quote doubled.
    static QString build(const QString& columnName, const QString& value);
};

}  // namespace corvilo::data
