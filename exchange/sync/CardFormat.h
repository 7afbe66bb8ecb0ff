#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "ContactRecord.h"

namespace corvilo::sync {

// A card read from the server: the contact's nine fields and the card's UID (empty when it
// has none), and the card's digest as cardHash() gives it when the format found it while
// reading (empty otherwise).
struct DecodedCard {
    data::ContactRecord record;
    QString uid;
    QByteArray digest;
};

// How contacts become vCards on the wire and back; the program's vCard codec fills it.
struct CardFormat {
    // A new card of the nine fields.
    std::function<QByteArray(const data::ContactRecord&, const QString& uid)> encode;
    // Nothing, with the reason in `error`, for a card that cannot be read.
    std::function<std::optional<DecodedCard>(const QByteArray& card, QString* error)> decode;
    // The card `kept` (as last agreed, or as a file gave it) showing `record`, with only the
    // properties of the fields that changed rewritten. A format without it sends encode().
    std::function<QByteArray(const QByteArray& kept, const data::ContactRecord& record,
                             const QString& uid)>
        patch;
    // What changed here since `agreed` to make `local`, made to `remote` (the server's newer
    // card); nothing when the same property changed on both sides. A format without it
    // takes every change on both sides as a conflict.
    std::function<std::optional<QByteArray>(const QByteArray& agreed,
                                            const data::ContactRecord& local,
                                            const QByteArray& remote, const QString& uid)>
        rebase;
};

}  // namespace corvilo::sync
