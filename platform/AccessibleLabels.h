#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace corvilo::platform {

// Ties a text box to the label beside it for screen readers: the box is named by the
// label's caption without its colon ("中文姓名:" names the box "中文姓名") and is labelled by
// the label (QLabel::setBuddy), which changes nothing that is drawn.
class AccessibleLabels {
public:
    // Call again when the label's caption changes.
    static void tie(QLabel& label, QWidget& box);
    // A caption as a name: without a trailing colon, ASCII or full-width, and without its
    // mnemonic ("檔案(&F):" names "檔案").
    static QString nameFor(const QString& caption);
};

}  // namespace corvilo::platform
