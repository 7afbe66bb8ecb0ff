#pragma once

#include <QFont>
#include <QStringList>
#include <QStringView>

namespace corvilo::platform {

// The windows ask for the Traditional Chinese Ming face "新細明體". A Debian desktop has no
// such face; it is drawn by a family list: Latin letters and digits in a proportional serif
// face (Noto Serif, else DejaVu Serif), Han characters in AR PL UMing TW, a Ming face like
// the one named, else Noto Serif CJK TC. AR PL UMing's own Latin letters are fixed-width
// and read like a typewriter's, so it comes after the Latin faces.
//
// Sizes are fixed in pixels at 96 dots per inch, the resolution the twips layouts were
// drawn for: neither the desktop's font size nor its font DPI may change them. Scaling the
// whole interface (QT_SCALE_FACTOR, a high-resolution screen) scales fonts and layouts
// together.
class Fonts {
public:
    // The face the windows name for their labels and the grid.
    static constexpr QStringView kMingFamily = u"新細明體";
    // The size that text boxes, buttons, menus and message boxes of every window use.
    static constexpr qreal kWindowPoints = 9;

    // The faces that draw kMingFamily, in the order they are tried for each character.
    static QStringList mingFamilies();
    // The Ming face at `points` (at 96 dots per inch), in the given weight.
    static QFont ming(qreal points, QFont::Weight weight = QFont::Normal);
    // The default font of every window: the Ming face at kWindowPoints.
    static QFont windowFont();

    // Maps the name kMingFamily onto the family list, for text that names it, and makes
    // windowFont() the font of every window, menu, popup menu, tool tip and message box of
    // the program, over what the desktop's theme chooses. Call after QApplication exists.
    static void installForProgram();
};

}  // namespace corvilo::platform
