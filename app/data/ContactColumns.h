#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace corvilo::data {

// One column of the table `data`: its name, the main window's text box and label for it,
// and its heading and width in the browse grid. The index in kContactColumns is the
// column's position in a row and in the grid.
struct ContactColumn {
    QStringView name;         // upper case, as the text boxes bind to it
    QStringView textBox;      // object name of the main window's text box
    QStringView label;        // caption of the label beside the box
    QStringView gridHeading;  // heading of the grid column
    int gridWidth;            // grid column width, pixels
};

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

inline constexpr std::array<ContactColumn, kColumnCount> kContactColumns{{
    {u"CNAME", u"txtcname", u"中文姓名:", u"中文姓名", 150},
    {u"ENAME", u"txtename", u"英文姓名:", u"英文姓名", 150},
    {u"SEX", u"txtsex", u"性別:", u"性別", 100},
    {u"BDAY", u"txtbday", u"出生日期:", u"出生日期", 100},
    {u"ADDRESS", u"txtaddress", u"地址:", u"地址", 1000},
    {u"TP", u"txttp", u"電話號碼:", u"電話號碼", 100},
    {u"EMAIL", u"txtemail", u"電郵:", u"電郵", 150},
    {u"ICQ", u"txticq", u"ICQ號碼:", u"ICQ號碼", 100},
    {u"REMARK", u"txtremark", u"備註:", u"備註", 1000},
}};

// One of the five searches: its menu item, the prompt that selects it, and the column it
// compares, named in lower case in the search criterion.
struct SearchColumn {
    QStringView menuItem;
    QStringView menuCaption;
    QStringView prompt;
    int column;
    QStringView criterionName;
};

inline constexpr std::array<SearchColumn, 5> kSearchColumns{{
    {u"scname", u"以中文名字搜尋", u"請輸入中文姓名:", kCName, u"cname"},
    {u"sename", u"以英文名搜尋", u"請輸入英文姓名:", kEName, u"ename"},
    {u"stp", u"以電話號碼搜尋", u"請輸入電話號碼:", kTp, u"tp"},
    {u"semail", u"以電郵搜尋", u"請輸入電子郵件:", kEmail, u"email"},
    {u"sicq", u"以ICQ搜尋", u"請輸入ICQ號碼:", kIcq, u"icq"},
}};

// The column index for a column name given in any letter case, or nothing.
inline std::optional<int> columnByName(QStringView name) {
    for (int i = 0; i < kColumnCount; ++i) {
        if (name.compare(kContactColumns[i].name, Qt::CaseInsensitive) == 0) return i;
    }
    return std::nullopt;
}

}  // namespace corvilo::data
