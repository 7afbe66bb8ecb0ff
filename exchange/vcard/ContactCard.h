#pragma once

#include <QString>
#include <QStringList>

#include "ContactRecord.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// One vCard as a contact: the nine fields, the card's UID (empty when it has none), and the
// names of its properties that no field holds (PHOTO, ORG, ...), in card order.
struct ContactCard {
    data::ContactRecord record;
    QString uid;
    QStringList skipped;
    VCardVersion version = VCardVersion::V30;
    qint64 line = 0;  // the line of its BEGIN:VCARD, counted from 1
};

// A card or a line that cannot be read: where, and why in the program's own words.
struct VCardProblem {
    qint64 line = 0;
    QString message;
};

}  // namespace corvilo::exchange
