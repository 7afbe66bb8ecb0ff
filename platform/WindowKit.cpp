/*
 * Controls are created as children of the given parent, which owns them, and then go through
 * place(), which names them and converts twips to pixels. Centring on first show is done by an
 * event filter that acts on one Show event and then deletes itself. As these are widgets,
 * everything here belongs on the GUI thread.
 */
#include "WindowKit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <limits>

namespace corvilo::platform::WindowKit {

void centreOnScreen(QWidget& window) {
    const QScreen* where =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) return;
    // The frame includes the title bar once the window has one, and move() also takes the frame's
    // corner, so the two agree. The available area leaves out panels and docks.
    QRect frame = window.frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window.move(frame.topLeft());
}

namespace {

// Centres its window at the window's first show, then goes.
class FirstShowCentring : public QObject {
public:
    // Being the window's child, the filter is freed with it even if the window is never shown.
    explicit FirstShowCentring(QWidget& window) : QObject(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto& window = *static_cast<QWidget*>(watched);
            // Removed first, so that a later hide and show keeps the place the user chose.
            window.removeEventFilter(this);
            centreOnScreen(window);
            // Deferred because this object's own eventFilter() is still running.
            deleteLater();
        }
        // The window must still receive its Show event.
        return false;
    }
};

}  // namespace

void centreWhenFirstShown(QWidget& window) {
    new FirstShowCentring(window);
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption,
                        TwipsRect where) {
    auto* button = new QPushButton(caption, parent);
    // Inside a QDialog, push buttons are auto-default unless told otherwise, and Enter could press
    // one.
    button->setAutoDefault(false);
    button->setDefault(false);
    place(*button, objectName, where);
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption,
                  TwipsRect where) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(*label, objectName, where);
    return label;
}

void place(QWidget& control, const QString& objectName, TwipsRect where) {
    control.setObjectName(objectName);
    // Whole-number division drops the remainder: a left of 1510 twips gives pixel 100, as 1500
    // does.
    control.setGeometry(toPixels(where));
}

QLineEdit* makeTextBox(QWidget* parent, const QString& objectName, TwipsRect where) {
    auto* box = new QLineEdit(parent);
    // QLineEdit otherwise stops at 32767 characters.
    box->setMaxLength(std::numeric_limits<int>::max());
    place(*box, objectName, where);
    return box;
}

// A null `control` fails both casts and gives NotATextBox; subclasses of either box are recognised
// too.
TextBoxState textBoxState(const QObject* control) {
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->isReadOnly() ? TextBoxState::Locked : TextBoxState::Editable;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->isReadOnly() ? TextBoxState::Locked : TextBoxState::Editable;
    return TextBoxState::NotATextBox;
}

void shapeMultiLineBox(QPlainTextEdit& box) {
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box.setTabChangesFocus(true);
}

}  // namespace corvilo::platform::WindowKit
