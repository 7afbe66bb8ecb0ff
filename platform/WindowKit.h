#pragma once

#include <QString>

#include "Twips.h"

class QLabel;
class QPushButton;
class QWidget;

// What every window of both programs is built from: controls at fixed places given in
// twips, and the opening place in the middle of the screen.
namespace corvilo::platform::WindowKit {

// Moves a window so that its frame is centred on the screen it is on; a window that has no
// screen yet goes to the middle of the primary one.
void centreOnScreen(QWidget& window);

// A button at a fixed place that is never a default button of its own accord: Enter and
// Esc belong to the window unless the window says otherwise.
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption,
                        TwipsRect place);

// A label of plain text (never read as markup) at a fixed place, aligned top left.
QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption,
                  TwipsRect place);

}  // namespace corvilo::platform::WindowKit
