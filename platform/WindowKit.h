#pragma once

#include <QString>

#include "Twips.h"

class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What every window of both programs is built from: controls at fixed places given in
// twips, and the opening place in the middle of the screen.
namespace corvilo::platform::WindowKit {

// Moves a window so that its frame is centred on the screen it is on; a window that has no
// screen yet goes to the middle of the primary one.
void centreOnScreen(QWidget& window);

// Centres a window when it is first shown. By then its native window exists, so the window
// manager is asked to place the client area, which ends up centred; a window moved before
// that is placed by its frame's corner and lands a title bar's height too low.
void centreWhenFirstShown(QWidget& window);

// A button at a fixed place that is never a default button of its own accord: Enter and
// Esc belong to the window unless the window says otherwise.
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption,
                        TwipsRect where);

// A label of plain text (never read as markup) at a fixed place, aligned top left.
QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption,
                  TwipsRect where);

// Names a control and puts it at its fixed place.
void place(QWidget& control, const QString& objectName, TwipsRect where);

// A one-line text box at a fixed place that takes text of any length: what is too long to
// keep is for the data file's checks to say, in their own words, not for the box to cut.
QLineEdit* makeTextBox(QWidget* parent, const QString& objectName, TwipsRect where);

// Gives a multi-line text box the desktop's shape: its vertical scroll bar always shown, no
// horizontal one, and Tab moving on to the next control rather than typed into the text.
void shapeMultiLineBox(QPlainTextEdit& box);

enum class TextBoxState { NotATextBox, Locked, Editable };

// Whether `control` is a text box of either kind, and whether it takes typing now.
TextBoxState textBoxState(const QObject* control);

// A multi-line text box of the kind `Box` (a QPlainTextEdit) at a fixed place.
template <typename Box>
Box* makeMultiLineBox(QWidget* parent, const QString& objectName, TwipsRect where) {
    auto* box = new Box(parent);
    shapeMultiLineBox(*box);
    place(*box, objectName, where);
    return box;
}

}  // namespace corvilo::platform::WindowKit
