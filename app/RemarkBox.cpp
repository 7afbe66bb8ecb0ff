#include "RemarkBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

namespace corvilo {

namespace {

qsizetype longestLineOf(const QString& text) {
    qsizetype longest = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        longest = std::max(longest, (end < 0 ? text.size() : end) - start);
        if (end < 0) return longest;
        start = end + 1;
    }
}

}  // namespace

RemarkBox::RemarkBox(QWidget* parent) : QPlainTextEdit(parent) {
    // Wrapping back on once the long lines are gone.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (lineWrapMode() == NoWrap) wrapFor(longestLineWith(0));
    });
}

void RemarkBox::showText(const QString& text) {
    wrapFor(longestLineOf(text));
    setPlainText(text);
}

void RemarkBox::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText()) {
        const QString text = source->text();
        const qsizetype firstLine = text.indexOf(u'\n') < 0 ? text.size() : text.indexOf(u'\n');
        wrapFor(std::max({longestLineOf(text), longestLineWith(firstLine)}));
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void RemarkBox::keyPressEvent(QKeyEvent* event) {
    if (!event->text().isEmpty()) wrapFor(longestLineWith(event->text().size()));
    QPlainTextEdit::keyPressEvent(event);
}

qsizetype RemarkBox::longestLineWith(qsizetype added) const {
    qsizetype longest = textCursor().block().length() + added;
    if (longest > kLongLine) return longest;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        longest = std::max<qsizetype>(longest, block.length());
        if (longest > kLongLine) break;
    }
    return longest;
}

void RemarkBox::wrapFor(qsizetype longestLine) {
    const LineWrapMode wanted = longestLine > kLongLine ? NoWrap : WidgetWidth;
    if (lineWrapMode() == wanted) return;
    setLineWrapMode(wanted);
    setHorizontalScrollBarPolicy(wanted == NoWrap ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace corvilo
