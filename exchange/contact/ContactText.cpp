/*
 * Puts names and addresses together from their parts, in the order and with the separators that
 * their script calls for. Both compose functions ask hasEastAsianScript() first and leave the
 * joining to joinNonEmpty(), so a missing part leaves no stray separator.
 */
#include "ContactText.h"

#include <QStringList>

#include "ContactColumns.h"

namespace corvilo::exchange::ContactText {

bool hasEastAsianScript(QStringView text) {
    // Code point by code point in place: every name and address of an import is asked.
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) continue;
        // A surrogate pair is read as one code point and both its units are passed over, so that
        // rarer Han characters beyond the 16-bit range count too.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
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
    // The index is not checked: `column` must be a valid position in kColumnHeadings.
    return data::kColumnHeadings[static_cast<size_t>(column)].toString();
}

QString joinNonEmpty(const QStringList& parts, QStringView separator) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) kept.append(part);
    }
    return kept.join(separator);
}

QString composeAddress(const QStringList& parts) {
    // One East Asian character in any part decides for the whole address. Country 臺灣, locality 台北市
    // and street 中山路1號 then give 臺灣台北市中山路1號.
    if (hasEastAsianScript(parts.join(QString()))) {
        const QStringList reversed(parts.crbegin(), parts.crend());
        return joinNonEmpty(reversed, u"");
    }
    return joinNonEmpty(parts, u", ");
}

QString composeName(const QString& family, const QString& given, const QString& additional,
                    const QString& prefix, const QString& suffix) {
    // Only the family and given names decide; the script of a prefix, suffix or additional name
    // has no influence.
    if (hasEastAsianScript(family + given))
        return joinNonEmpty({prefix, family, given, additional, suffix}, u"");
    return joinNonEmpty({prefix, given, additional, family, suffix}, u" ");
}

}  // namespace corvilo::exchange::ContactText
