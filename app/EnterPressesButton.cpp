/*
 * An event filter, owned by the button it watches, turns an unmodified Enter press into click()
 * and hands other events to QObject.
 */
#include "EnterPressesButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace corvilo {

EnterPressesButton::EnterPressesButton(QAbstractButton* button) : QObject(button) {}

void EnterPressesButton::install(QAbstractButton* button) {
    button->installEventFilter(new EnterPressesButton(button));
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Modified Enter is left alone, and a held key presses once, not once per repeat.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // The cast holds because install(), which alone can reach the private constructor, filters a
    // button.
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!key->isAutoRepeat() && button->isEnabled()) button->click();
    // Repeats and presses on a disabled button are consumed too, so they go no further.
    return true;
}

}  // namespace corvilo
