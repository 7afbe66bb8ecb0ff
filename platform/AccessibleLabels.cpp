#include "AccessibleLabels.h"

#include <QLabel>
#include <QRegularExpression>

namespace corvilo::platform {

void AccessibleLabels::tie(QLabel& label, QWidget& box) {
    label.setBuddy(&box);
    box.setAccessibleName(nameFor(label.text()));
}

QString AccessibleLabels::nameFor(const QString& caption) {
    QString name = caption.trimmed();
    while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
    // A mnemonic written after the words, "檔案(&F)", is the key a reader announces as the
    // shortcut, not part of the name; one inside the words only loses its marker.
    static const QRegularExpression trailingMnemonic(QStringLiteral("\\(&[^&)]\\)$"));
    name.remove(trailingMnemonic);
    name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    name.remove(u'&');
    name.replace(u'\x01', u'&');
    return name.trimmed();
}

}  // namespace corvilo::platform
