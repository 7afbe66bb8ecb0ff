#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "ContactRecord.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// Where the parts of a contact came from in its card, each property named by its line (0
// for none): the property that filled each field, the first N, the NOTEs, and for each
// line that the remarks show beyond the notes, the property it shows and its label.
struct CardSources {
    struct Extra {
        qint64 line = 0;
        QString label;  // "電話 (CELL)"
        QString value;
    };
    std::array<qint64, data::kColumnCount> field{};
    qint64 structuredName = 0;
    QList<qint64> notes;
    QString note;  // the remarks' text that the NOTEs gave
    QList<Extra> extras;
};

// One vCard as a contact: the nine fields, the card's UID (empty when it has none), and the
// names of its properties that no field holds (PHOTO, ORG, ...), in card order.
struct ContactCard {
    data::ContactRecord record;
    QString uid;
    QStringList skipped;
    VCardVersion version = VCardVersion::V30;
    qint64 line = 0;  // the line of its BEGIN:VCARD, counted from 1
    CardSources sources;
    QByteArray text;  // the whole card as it is kept, where the reader was asked for it
};

// A card or a line that cannot be read: where, and why in the program's own words.
struct VCardProblem {
    qint64 line = 0;
    QString message;
};

}  // namespace corvilo::exchange
