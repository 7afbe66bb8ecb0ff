#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "ContactRecord.h"

namespace corvilo::sync {

// A card read from the server: the contact's nine fields and the card's UID (empty when it
// has none).
struct DecodedCard {
    data::ContactRecord record;
    QString uid;
};

// How contacts become vCards on the wire and back; the program's vCard codec fills it.
struct CardFormat {
    std::function<QByteArray(const data::ContactRecord&, const QString& uid)> encode;
    // Nothing, with the reason in `error`, for a card that cannot be read.
    std::function<std::optional<DecodedCard>(const QByteArray& card, QString* error)> decode;
};

}  // namespace corvilo::sync
