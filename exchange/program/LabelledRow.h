#pragma once

#include <QString>

class QFormLayout;
class QLabel;
class QLayout;
class QWidget;

namespace corvilo::exchange {

// A row of a form whose caption names and labels its box for screen readers, and whose
// mnemonic ("檔案(&F):") moves the focus to the box. A QFormLayout ties a caption to its
// field only when the field is a widget; a row of a box and a button beside it needs the
// box named here.
class LabelledRow {
public:
    static QLabel* add(QFormLayout& form, const QString& caption, QWidget& box);
    static QLabel* add(QFormLayout& form, const QString& caption, QWidget& box, QLayout* row);
    // A caption for `box` outside a form.
    static QLabel* label(const QString& caption, QWidget& box);
};

}  // namespace corvilo::exchange
