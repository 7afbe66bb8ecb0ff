/*
 * Links a label to its box and names the box from the label's current text.
 */
#include "AccessibleLabels.h"

#include <QLabel>

namespace corvilo::platform {

void AccessibleLabels::tie(QLabel& label, QWidget& box) {
    label.setBuddy(&box);
    box.setAccessibleName(nameFor(label.text()));
}

QString AccessibleLabels::nameFor(const QString& caption) {
    QString name = caption.trimmed();
    while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
    // Drops a space left before the colon: "Name :" becomes "Name".
    return name.trimmed();
}

}  // namespace corvilo::platform
