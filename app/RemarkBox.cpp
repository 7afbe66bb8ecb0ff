#include "RemarkBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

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
        keepLongLineShaped();
    });
}

void RemarkBox::keepLongLineShaped() {
    // Qt lays out the line typed into at each key, then places the caret in it; by default
    // it drops the line's glyphs in between and shapes the whole line a second time.
    const QTextBlock line = textCursor().block();
    if (line.length() > kLongLine && line.layout() != nullptr) line.layout()->setCacheEnabled(true);
}

void RemarkBox::showText(const QString& text) {
    // Wrapping is switched while the box holds the text without the long line, old or new:
    // switched on over a long line, Qt would lay it out wrapped before the text is replaced.
    const qsizetype longest = longestLineOf(text);
    if (longest > kLongLine) wrapFor(longest);
    setPlainText(text);
    wrapFor(longest);
}

void RemarkBox::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText()) {
        const QString text = source->text();
        // The first and the last line pasted join the text before and after the caret in
        // its line.
        const qsizetype firstLine = text.indexOf(u'\n') < 0 ? text.size() : text.indexOf(u'\n');
        const qsizetype lastLine = text.size() - 1 - text.lastIndexOf(u'\n');
        wrapFor(std::max({longestLineOf(text), longestLineWith(std::max(firstLine, lastLine))}));
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void RemarkBox::keyPressEvent(QKeyEvent* event) {
    // While the box wraps, no line is long; a key can lengthen only the line it is typed
    // into, so the other lines need not be measured again at every key.
    if (!event->text().isEmpty() && lineWrapMode() == WidgetWidth)
        wrapFor(textCursor().block().length() + event->text().size());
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
