#pragma once

#include <QRect>
#include <QStringView>
#include <array>

#include "ContactColumns.h"
#include "Fonts.h"
#include "Twips.h"

// Where the main window's controls lie. Places and sizes are kept in twips, as the window
// was drawn; the window itself measures in pixels, 15 twips to the pixel.
namespace corvilo::frmmainLayout {

using platform::toPixels;
using platform::TwipsRect;

// The client area, below the menu bar.
inline constexpr TwipsRect kClientArea{0, 0, 5475, 7230};

// The labels are sized to their text; only their top left corner is fixed. One per column,
// in column order.
inline constexpr std::array<TwipsRect, corvilo::data::kColumnCount> kLabels{{
    {255, 270, 915, 195},
    {255, 810, 915, 195},
    {255, 1365, 495, 195},
    {255, 1905, 915, 195},
    {255, 2430, 495, 195},
    {255, 2985, 915, 195},
    {255, 3540, 495, 195},
    {255, 4065, 855, 195},
    {255, 4560, 495, 195},
}};

// One text box per column, in column order; the last (remarks) is the multi-line one.
inline constexpr std::array<TwipsRect, corvilo::data::kColumnCount> kTextBoxes{{
    {1500, 225, 3720, 270},
    {1500, 765, 3720, 270},
    {1500, 1305, 3720, 270},
    {1500, 1845, 3720, 270},
    {1500, 2385, 3720, 270},
    {1500, 2925, 3720, 270},
    {1500, 3465, 3720, 270},
    {1500, 4005, 3720, 270},
    {1500, 4545, 3720, 960},
}};

struct CommandButton {
    TwipsRect place;
    QStringView caption;
};

inline constexpr int kCommandCount = 10;

// The buttons of the record commands, by command index.
inline constexpr std::array<CommandButton, kCommandCount> kCommandButtons{{
    {{255, 5685, 945, 465}, u"最上一筆"},
    {{1260, 5685, 945, 465}, u"上一筆"},
    {{2265, 5685, 945, 465}, u"下一筆"},
    {{3270, 5685, 945, 465}, u"最後一筆"},
    {{4290, 5685, 945, 465}, u"瀏覽"},
    {{270, 6300, 945, 465}, u"新增"},
    {{1260, 6300, 945, 465}, u"刪除"},
    {{2265, 6300, 945, 465}, u"修改"},
    {{3270, 6300, 945, 465}, u"存檔"},
    {{4275, 6300, 945, 465}, u"取消"},
}};

// Tab moves through the buttons in this order of their indices, after the text boxes.
inline constexpr std::array<int, kCommandCount> kButtonTabOrder{0, 1, 3, 5, 6, 4, 8, 9, 2, 7};

inline constexpr TwipsRect kStatusBar{0, 6960, 5475, 270};
inline constexpr TwipsRect kGrid{150, 210, 630, 375};

// The labels' size in the Ming face of platform::Fonts, bold.
inline constexpr qreal kLabelFontPoints = 9.75;

}  // namespace corvilo::frmmainLayout
