#pragma once

#include <initializer_list>

class QWidget;

namespace corvilo::exchange {

// Tab moves through a page's controls in the order they are laid out, top to bottom and
// left to right. Qt's default order is the order the widgets were made in, which for a
// page that makes its boxes before the buttons beside them is not the order on screen.
class KeyboardOrder {
public:
    static void follow(std::initializer_list<QWidget*> controls);
};

}  // namespace corvilo::exchange
