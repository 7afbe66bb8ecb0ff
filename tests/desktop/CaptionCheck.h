#pragma once

#include <QStringList>

class QWidget;

namespace corvilo::test {

// The captions of a window's labels, buttons and menu titles that do not fit their
// control: the text's advance in the control's font against the room the control gives
// it. A word-wrapped label must also hold all its lines. Each entry names the control.
QStringList clippedCaptions(QWidget& window);

}  // namespace corvilo::test
