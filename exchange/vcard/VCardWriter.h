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
};

}  // namespace corvilo::exchange
