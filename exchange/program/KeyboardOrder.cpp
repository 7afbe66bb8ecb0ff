/*
 * Links each control to the one before it; an empty list or a single control changes nothing.
 */
#include "KeyboardOrder.h"

#include <QWidget>

namespace corvilo::exchange {

void KeyboardOrder::follow(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous != nullptr) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

}  // namespace corvilo::exchange
