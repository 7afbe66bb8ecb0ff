#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace corvilo::data {

// The nine columns of the table `data`, in their order: the index is a column's position
// in a row.
inline constexpr int kColumnCount = 9;

enum ColumnIndex : int {
    kCName = 0,
    kEName = 1,
    kSex = 2,
    kBDay = 3,
    kAddress = 4,
    kTp = 5,
    kEmail = 6,
    kIcq = 7,
    kRemark = 8,
};

// The column names, upper case.
inline constexpr std::array<QStringView, kColumnCount> kColumnNames{
    u"CNAME", u"ENAME", u"SEX", u"BDAY", u"ADDRESS", u"TP", u"EMAIL", u"ICQ", u"REMARK",
};

// The heading of each column where the contacts are shown as a table: the browse grid, and
// the header row of a CSV file.
inline constexpr std::array<QStringView, kColumnCount> kColumnHeadings{
    u"中文姓名", u"英文姓名", u"性別",    u"出生日期", u"地址",
    u"電話號碼", u"電郵",     u"ICQ號碼", u"備註",
};

// The column index for a column name given in any letter case, or nothing.
inline std::optional<int> columnByName(QStringView name) {
    for (int i = 0; i < kColumnCount; ++i) {
        if (name.compare(kColumnNames[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0) return i;
    }
    return std::nullopt;
}

}  // namespace corvilo::data
