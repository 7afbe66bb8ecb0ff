#pragma once

#include <QKeyCombination>
#include <QStringView>
#include <array>
#include <optional>

#include "RecordCommand.h"

class QAction;

namespace corvilo {

// The main window's menu items, by the names the window gives them. The separators n1 and
// n3 have no entry: nothing refers to them.
struct MenuActions {
    QAction* printdata = nullptr;
    QAction* Quit = nullptr;
    QAction* addnewdata = nullptr;
    QAction* editdata = nullptr;
    QAction* deletedata = nullptr;
    QAction* fristdata = nullptr;
    QAction* pdata = nullptr;
    QAction* ndata = nullptr;
    QAction* ldata = nullptr;
    QAction* sdata = nullptr;
    QAction* scname = nullptr;
    QAction* sename = nullptr;
    QAction* stp = nullptr;
    QAction* semail = nullptr;
    QAction* sicq = nullptr;
    QAction* dotp = nullptr;
    QAction* doemail = nullptr;
    QAction* gowebsite = nullptr;
    QAction* about = nullptr;
};

}  // namespace corvilo

// The menus and their items, as the main window builds them.
namespace corvilo::frmmainMenus {

using Slot = QAction* MenuActions::*;

struct Menu {
    QStringView name;
    QStringView caption;
};

struct MenuItem {
    int menu;  // index into kMenus
    QStringView name;
    QStringView caption;  // "-" is a separator
    QKeyCombination shortcut;
    std::optional<RecordCommand> command;  // the record command it runs
    Slot slot;                             // where the window keeps it; null for a separator
};

inline constexpr QKeyCombination kNoShortcut{};

inline constexpr std::array<Menu, 6> kMenus{{
    {u"files", u"檔案(&F)"},
    {u"edit", u"編輯(&E)"},
    {u"mysee", u"檢視(&V)"},
    {u"s", u"搜尋資料(&S)"},
    {u"e", u"附加功能(&A)"},
    {u"f", u"說明(&H)"},
}};

using enum RecordCommand;
inline constexpr std::optional<RecordCommand> kNoCommand{};

inline constexpr std::array<MenuItem, 21> kMenuItems{{
    {0, u"printdata", u"列印整個畫面", Qt::CTRL | Qt::Key_P, kNoCommand, &MenuActions::printdata},
    {0, u"n1", u"-", kNoShortcut, kNoCommand, nullptr},
    {0, u"Quit", u"結束", Qt::CTRL | Qt::Key_X, kNoCommand, &MenuActions::Quit},
    {1, u"addnewdata", u"新增資料", Qt::CTRL | Qt::Key_N, Add, &MenuActions::addnewdata},
    {1, u"editdata", u"修改資料", Qt::CTRL | Qt::Key_E, Edit, &MenuActions::editdata},
    {1, u"deletedata", u"刪除資料", Qt::CTRL | Qt::Key_D, Delete, &MenuActions::deletedata},
    {2, u"fristdata", u"最上一筆資料", kNoShortcut, First, &MenuActions::fristdata},
    {2, u"pdata", u"上一筆資料", kNoShortcut, Previous, &MenuActions::pdata},
    {2, u"ndata", u"下一筆資料", kNoShortcut, Next, &MenuActions::ndata},
    {2, u"ldata", u"最後一筆資料", kNoShortcut, Last, &MenuActions::ldata},
    {2, u"n3", u"-", kNoShortcut, kNoCommand, nullptr},
    {2, u"sdata", u"瀏覽資料", kNoShortcut, Browse, &MenuActions::sdata},
    {3, u"scname", u"以中文名字搜尋", kNoShortcut, kNoCommand, &MenuActions::scname},
    {3, u"sename", u"以英文名搜尋", kNoShortcut, kNoCommand, &MenuActions::sename},
    {3, u"stp", u"以電話號碼搜尋", kNoShortcut, kNoCommand, &MenuActions::stp},
    {3, u"semail", u"以電郵搜尋", kNoShortcut, kNoCommand, &MenuActions::semail},
    {3, u"sicq", u"以ICQ搜尋", kNoShortcut, kNoCommand, &MenuActions::sicq},
    {4, u"dotp", u"撥電話", kNoShortcut, kNoCommand, &MenuActions::dotp},
    {4, u"doemail", u"寄電子郵件", kNoShortcut, kNoCommand, &MenuActions::doemail},
    {5, u"gowebsite", u"到作者網站", kNoShortcut, kNoCommand, &MenuActions::gowebsite},
    {5, u"about", u"關於Corvilo", kNoShortcut, kNoCommand, &MenuActions::about},
}};

// The items the two states switch, in this order; printdata, Quit, gowebsite and about
// work in both.
inline constexpr std::array<Slot, 15> kStateItems{
    &MenuActions::addnewdata, &MenuActions::editdata, &MenuActions::deletedata,
    &MenuActions::fristdata,  &MenuActions::pdata,    &MenuActions::ndata,
    &MenuActions::ldata,      &MenuActions::sdata,    &MenuActions::scname,
    &MenuActions::sename,     &MenuActions::stp,      &MenuActions::semail,
    &MenuActions::sicq,       &MenuActions::dotp,     &MenuActions::doemail,
};

// The items with a shortcut key, which the window answers from inside its text boxes too.
inline constexpr std::array<Slot, 5> kShortcutItems{
    &MenuActions::printdata, &MenuActions::Quit,       &MenuActions::addnewdata,
    &MenuActions::editdata,  &MenuActions::deletedata,
};

}  // namespace corvilo::frmmainMenus
