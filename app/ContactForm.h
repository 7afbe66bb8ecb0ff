#pragma once

#include <QStringView>
#include <array>

#include "ContactColumns.h"

namespace corvilo {

// What the windows attach to each column of a contact: the main window's text box and the
// label beside it, and the width of its column in the browse grid (whose heading is the
// store's, kColumnHeadings). The index in kContactFields is the column's index
// (ContactColumns.h).
struct ContactField {
    QStringView textBox;  // object name of the main window's text box
    QStringView label;    // caption of the label beside the box
    int gridWidth;        // grid column width, pixels
};

inline constexpr std::array<ContactField, corvilo::data::kColumnCount> kContactFields{{
    {u"txtcname", u"中文姓名:", 150},
    {u"txtename", u"英文姓名:", 150},
    {u"txtsex", u"性別:", 100},
    {u"txtbday", u"出生日期:", 100},
    {u"txtaddress", u"地址:", 1000},
    {u"txttp", u"電話號碼:", 100},
    {u"txtemail", u"電郵:", 150},
    {u"txticq", u"ICQ號碼:", 100},
    {u"txtremark", u"備註:", 1000},
}};

// One of the five searches: its menu item, the prompt that selects it, and the column it
// compares.
struct SearchField {
    QStringView menuItem;
    QStringView menuCaption;
    QStringView prompt;
    int column;
};

inline constexpr std::array<SearchField, 5> kSearchFields{{
    {u"scname", u"以中文名字搜尋", u"請輸入中文姓名:", corvilo::data::kCName},
    {u"sename", u"以英文名搜尋", u"請輸入英文姓名:", corvilo::data::kEName},
    {u"stp", u"以電話號碼搜尋", u"請輸入電話號碼:", corvilo::data::kTp},
    {u"semail", u"以電郵搜尋", u"請輸入電子郵件:", corvilo::data::kEmail},
    {u"sicq", u"以ICQ搜尋", u"請輸入ICQ號碼:", corvilo::data::kIcq},
}};

}  // namespace corvilo
