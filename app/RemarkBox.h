#pragma once

#include <QPlainTextEdit>

namespace corvilo {

// The remarks box: a multi-line box that wraps its lines at its width, as the desktop's
// edit box does, and takes text of any size without freezing the window. Qt lays out a
// long line without a break opportunity (a pasted megabyte of one word) in time that grows
// with the square of its length, minutes for a megabyte; so a text with a line longer than
// kLongLine is shown without wrapping, with a horizontal scroll bar, and wraps again once
// no line is that long.
//
// Its text property (the one a QDataWidgetMapper binds) is written through showText().
class RemarkBox : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE showText NOTIFY textChanged USER true)

public:
    static constexpr qsizetype kLongLine = 10000;

    explicit RemarkBox(QWidget* parent = nullptr);

    // Shows `text`, with the wrapping chosen before Qt lays it out.
    void showText(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The longest line the box would hold with `added` characters typed into its current
    // block.
    qsizetype longestLineWith(qsizetype added) const;
    void wrapFor(qsizetype longestLine);
    // Keeps the glyphs of the long line the caret is in from one layout to the next.
    void keepLongLineShaped();
};

}  // namespace corvilo
