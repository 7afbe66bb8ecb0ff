/*
 * Makes a caption, ties it to its box through AccessibleLabels and, for the add overloads, puts it
 * in a form row. Both overloads go through label, so the tie names the box even when the row holds
 * a layout.
 */
#include "LabelledRow.h"

#include <QFormLayout>
#include <QLabel>

#include "AccessibleLabels.h"

namespace corvilo::exchange {

QLabel* LabelledRow::label(const QString& caption, QWidget& box) {
    auto* label = new QLabel(caption);
    platform::AccessibleLabels::tie(*label, box);
    return label;
}

QLabel* LabelledRow::add(QFormLayout& form, const QString& caption, QWidget& box) {
    QLabel* captionLabel = label(caption, box);
    form.addRow(captionLabel, &box);
    return captionLabel;
}

QLabel* LabelledRow::add(QFormLayout& form, const QString& caption, QWidget& box, QLayout* row) {
    QLabel* captionLabel = label(caption, box);
    form.addRow(captionLabel, row);
    return captionLabel;
}

}  // namespace corvilo::exchange
