/*
 * Measures the text of labels, push buttons and menu titles against the pixels their controls give
 * it. clippedCaptions finds the window's descendants by type and passes one shared list through
 * the three checks, which append a line for each text that does not fit. The sizes come from the
 * live widgets, so the window must be shown first: labels and buttons that are not visible are
 * skipped, and a hidden window would report none of them.
 */
#include "CaptionCheck.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace corvilo::test {

namespace {

QString describe(const QWidget& control, const QString& text, int needed, int room) {
    return QStringLiteral("%1 \"%2\": needs %3, has %4")
        .arg(control.objectName(), text)
        .arg(needed)
        .arg(room);
}

void checkLabel(const QLabel& label, QStringList& clipped) {
    const QString text = label.text();
    if (text.isEmpty() || !label.isVisible()) return;
    const QFontMetrics metrics(label.font());
    const QRect room = label.contentsRect();
    if (label.wordWrap()) {
        // Wrapping takes up the width, so the height decides: text that wraps to 45 pixels in a
        // room 40 high is reported.
        const QRect needed =
            metrics.boundingRect(room, int(label.alignment()) | Qt::TextWordWrap, text);
        if (needed.height() > room.height())
            clipped << describe(label, text, needed.height(), room.height());
        return;
    }
    const int advance = metrics.horizontalAdvance(text);
    if (advance > room.width()) clipped << describe(label, text, advance, room.width());
}

void checkButton(const QPushButton& button, QStringList& clipped) {
    if (!button.isVisible()) return;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect room =
        button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // The access-key marker is drawn as an underline, not as a character.
    const QString shown = QString(button.text()).remove(u'&');
    const int advance = QFontMetrics(button.font()).horizontalAdvance(shown);
    if (advance > room.width()) clipped << describe(button, shown, advance, room.width());
}

void checkMenuBar(const QMenuBar& bar, QStringList& clipped) {
    const QFontMetrics metrics(bar.font());
    for (QAction* menu : bar.actions()) {
        const QString shown = QString(menu->text()).remove(u'&');
        const QRect place = bar.actionGeometry(menu);
        const int advance = metrics.horizontalAdvance(shown);
        // QRect::right() is left + width - 1. In a bar 200 wide, a title at 150 with width 50 ends
        // at 199 and fits; with width 51 it ends at 200 and is reported.
        if (advance > place.width() || place.right() >= bar.width())
            clipped << describe(bar, shown, advance, place.width());
    }
}

}  // namespace

QStringList clippedCaptions(QWidget& window) {
    QStringList clipped;
    for (const QLabel* label : window.findChildren<QLabel*>()) checkLabel(*label, clipped);
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        checkButton(*button, clipped);
    for (const QMenuBar* bar : window.findChildren<QMenuBar*>()) checkMenuBar(*bar, clipped);
    return clipped;
}

}  // namespace corvilo::test
