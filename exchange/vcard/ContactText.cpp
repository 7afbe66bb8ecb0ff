/*
 * Stateless helpers that let the mapping tell East Asian text from other text and join its parts.
 */
#include "ContactText.h"

#include <QStringList>

namespace corvilo::exchange::ContactText {

bool hasEastAsianScript(QStringView text) {
    // UCS-4 joins surrogate pairs into one character, so Han characters beyond the basic plane are
    // recognised too.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::script(c)) {
            case QChar::Script_Han:
            case QChar::Script_Bopomofo:
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana:
            case QChar::Script_Hangul:
                return true;
            default:
                break;
        }
    }
    return false;
}

QString joinNonEmpty(const QStringList& parts, QStringView separator) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) kept.append(part);
    }
    return kept.join(separator);
}

}  // namespace corvilo::exchange::ContactText
