#include "ContactText.h"

#include <QStringList>

#include "ContactForm.h"

namespace corvilo::exchange::ContactText {

bool hasEastAsianScript(QStringView text) {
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

QString columnHeading(int column) {
    return kContactFields[static_cast<size_t>(column)].gridHeading.toString();
}

QString joinNonEmpty(const QStringList& parts, QStringView separator) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) kept.append(part);
    }
    return kept.join(separator);
}

QString composeName(const QString& family, const QString& given, const QString& additional,
                    const QString& prefix, const QString& suffix) {
    if (hasEastAsianScript(family + given))
        return joinNonEmpty({prefix, family, given, additional, suffix}, u"");
    return joinNonEmpty({prefix, given, additional, family, suffix}, u" ");
}

}  // namespace corvilo::exchange::ContactText
