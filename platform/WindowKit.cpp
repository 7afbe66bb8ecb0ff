#include "WindowKit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace corvilo::platform::WindowKit {

void centreOnScreen(QWidget& window) {
    const QScreen* where =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window.move(frame.topLeft());
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption,
                        TwipsRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(toPixels(place));
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption,
                  TwipsRect place) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(toPixels(place));
    return label;
}

}  // namespace corvilo::platform::WindowKit
