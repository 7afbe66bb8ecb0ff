#pragma once

#include <QByteArray>
#include <array>

#include "ContactColumns.h"

namespace corvilo::data {

// An index on one column of the table `data`, compared without regard to ASCII letter case,
// that searches and the duplicate lookup seek in.
struct SearchIndex {
    int column;
    const char* name;
};

// In the order the duplicate lookup tries them to seek on.
inline constexpr std::array<SearchIndex, 5> kSearchIndexes{{
    {kCName, "data_cname"},
    {kEName, "data_ename"},
    {kTp, "data_tp"},
    {kEmail, "data_email"},
    {kIcq, "data_icq"},
}};

// CREATE INDEX IF NOT EXISTS for `index`, as the shipped data file defines it.
inline QByteArray createSearchIndexSql(const SearchIndex& index) {
    return QByteArray("CREATE INDEX IF NOT EXISTS ") + index.name + " ON data (" +
           kColumnNames[static_cast<size_t>(index.column)].toLatin1() + " COLLATE NOCASE)";
}

}  // namespace corvilo::data
