#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

#include "ContactRecord.h"

namespace corvilo::exchange {

// C0 control characters other than tab, line feed and carriage return have no place in a
// card: XML cannot carry them, so a CardDAV server that stores one sends listings that no
// client can read, and other programs refuse the card. Whatever writes a card (an upload,
// an export) asks here first, and so does the sync of a card that came down.
struct ControlCharacter {
    int column = 0;
    char16_t character = 0;

    // "「電話號碼」欄含有控制字元 U+0001", for a message that names the contact before it.
    QString description() const;
};

bool isForbiddenControl(char32_t character);
std::optional<char16_t> firstControlCharacter(QStringView text);
// The first field of `record` that holds one, with the character.
std::optional<ControlCharacter> firstControlCharacter(const data::ContactRecord& record);
// Whether a card's bytes hold one (in UTF-8 no such byte is part of another character).
bool holdsControlCharacter(QByteArrayView card);

}  // namespace corvilo::exchange
