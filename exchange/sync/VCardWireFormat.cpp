/*
 * Hands the sync engine four functions that write, read, patch and rebase vCards as byte arrays.
 * Reading goes through KeptCard, while both ways of merging go through CardEdits with the current
 * UTC time for the revision stamp. The functions share no state.
 */
#include "VCardWireFormat.h"

#include "CardEdits.h"
#include "KeptCard.h"
#include "VCardCodec.h"

namespace corvilo::sync {

using exchange::KeptCard;

namespace {

// Read as a kept card is, so that what the sync stores of a card is what a patch of the
// card compares with.
std::optional<DecodedCard> decodeOne(const QByteArray& bytes, QString* error) {
    QByteArray digest;
    std::optional<KeptCard> card = KeptCard::read(bytes, error, &digest);
    if (!card) return std::nullopt;
    return DecodedCard{card->record(), card->contact().uid, std::move(digest)};
}

QByteArray patch(const QByteArray& kept, const data::ContactRecord& record, const QString& uid) {
    // A kept card that can't be read leaves nothing to patch, so the record is written as a new
    // 3.0 card.
    const std::optional<KeptCard> card = KeptCard::read(kept);
    if (!card) return exchange::writeCard(record, uid, exchange::VCardVersion::V30);
    return exchange::CardEdits::patch(*card, record, uid, QDateTime::currentDateTimeUtc());
}

std::optional<QByteArray> rebase(const QByteArray& agreed, const data::ContactRecord& local,
                                 const QByteArray& remote, const QString& uid) {
    const std::optional<KeptCard> base = KeptCard::read(agreed);
    const std::optional<KeptCard> newer = KeptCard::read(remote);
    // Without both cards there is no three-way comparison, so the caller gets no merged card.
    if (!base || !newer) return std::nullopt;
    return exchange::CardEdits::rebase(*base, local, *newer, uid, QDateTime::currentDateTimeUtc());
}

}  // namespace

CardFormat vcardWireFormat() {
    return {[](const data::ContactRecord& record, const QString& uid) {
                return exchange::writeCard(record, uid, exchange::VCardVersion::V30);
            },
            decodeOne, patch, rebase};
}

}  // namespace corvilo::sync
