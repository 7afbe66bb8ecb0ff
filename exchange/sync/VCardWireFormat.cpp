/*
 * Joins the sync's card format to the vCard codec: the writer emits version 3.0, and the reader
 * accepts an item only when exactly one card can be read from it.
 */
#include "VCardWireFormat.h"

#include "VCardCodec.h"

namespace corvilo::sync {

namespace {

std::optional<DecodedCard> decodeOne(const QByteArray& bytes, QString* error) {
    std::optional<DecodedCard> decoded;
    int cards = 0;
    QString problem;
    exchange::parseCards(
        bytes,
        [&](exchange::ContactCard&& card) {
            // Later cards are dropped but still counted, so that the error can say how many there
            // were.
            if (++cards == 1) decoded = DecodedCard{std::move(card.record), card.uid};
            return true;
        },
        [&](const exchange::VCardProblem& found) {
            if (problem.isEmpty()) problem = found.message;
            return true;
        });
    // One good card is enough, even when another card or line in the same bytes could not be read.
    if (cards == 1) return decoded;
    if (error) {
        *error = cards > 1 ? QStringLiteral("一個項目裡有 %1 張名片。").arg(cards)
                 : problem.isEmpty() ? QStringLiteral("其中沒有名片。")
                                     : problem;
    }
    return std::nullopt;
}

}  // namespace

CardFormat vcardWireFormat() {
    return {[](const data::ContactRecord& record, const QString& uid) {
                return exchange::writeCard(record, uid, exchange::VCardVersion::V30);
            },
            decodeOne};
}

}  // namespace corvilo::sync
