/*
 * Looks for forbidden control characters in a text, a contact's fields or a card's bytes, each
 * scan using the same test and stopping at the first hit.
 */
#include "ControlCharacters.h"

#include "ContactColumns.h"

namespace corvilo::exchange {

bool isForbiddenControl(char32_t character) {
    // Only values below 0x20 are refused, so DEL (0x7F) and the C1 range pass.
    return character < 0x20 && character != u'\t' && character != u'\n' && character != u'\r';
}

QString ControlCharacter::description() const {
    return QStringLiteral("「%1」欄含有控制字元 U+%2")
        .arg(data::kColumnHeadings[static_cast<size_t>(column)].toString())
        .arg(QString::number(character, 16).toUpper().rightJustified(4, u'0'));
}

std::optional<char16_t> firstControlCharacter(QStringView text) {
    for (const QChar character : text) {
        if (isForbiddenControl(character.unicode())) return character.unicode();
    }
    return std::nullopt;
}

std::optional<ControlCharacter> firstControlCharacter(const data::ContactRecord& record) {
    // Fields are tried in column order, so the lowest column is reported when several hold one,
    // and the index is valid for kColumnHeadings.
    for (int column = 0; column < data::kColumnCount; ++column) {
        if (const auto found = firstControlCharacter(record[column])) {
            return ControlCharacter{column, *found};
        }
    }
    return std::nullopt;
}

bool holdsControlCharacter(QByteArrayView card) {
    for (const char byte : card) {
        if (isForbiddenControl(static_cast<unsigned char>(byte))) return true;
    }
    return false;
}

}  // namespace corvilo::exchange
