#pragma once

#include <QByteArray>
#include <QString>

#include "ContactRecord.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// Writes a contact as one vCard 3.0 or 4.0 (UTF-8, CRLF, folded at 75 bytes), so that
// reading it back gives the same nine fields. The mapping table in docs/exchange.md describes it.
class VCardWriter {
public:
    // Appends the card to `out`. `uid` is written as it is given; empty writes none.
    // Version 2.1 is not written: it is treated as 3.0.
    static void append(QByteArray& out, const data::ContactRecord& record, const QString& uid,
                       VCardVersion version);

    // Pieces of a card that a kept card's rewritten lines share with a card written whole.
    // GENDER's sex letter for a sex as typed ("M" for 男, male; empty when neither).
    static QByteArray sexCode(const QString& sex);
    // N's value for the record's name: a Chinese name as the family name, an English one
    // "Given Family" split at its last space.
    static QByteArray structuredNameValue(const data::ContactRecord& record);
    // BDAY's value: a date written yyyy-mm-dd as a date of the version, else the text as it
    // is (escaped), with `*asText` set.
    static QByteArray birthdayValue(const QString& birthday, VCardVersion version, bool* asText);
};

}  // namespace corvilo::exchange
