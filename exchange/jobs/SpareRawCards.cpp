/*
 * Holds used cards as a last-in, first-out stack under one mutex, so that the two threads can
 * trade them; keptBytes_ sums the sizes recorded with the stacked cards.
 */
#include "SpareRawCards.h"

#include <utility>

namespace corvilo::exchange {

RawCard SpareRawCards::take() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return RawCard();
    RawCard card = std::move(spare_.back().card);
    // Takes off the size recorded by giveBack, before pop_back destroys it; the card itself can no
    // longer be measured, as it was just moved out.
    keptBytes_ -= spare_.back().bytes;
    spare_.pop_back();
    return card;
}

void SpareRawCards::giveBack(RawCard&& card) {
    // Measured before locking, so the walk over the lines does not hold up take.
    const qsizetype bytes = bytesOf(card);
    const std::lock_guard lock(mutex_);
    if (keptBytes_ + bytes > kMaxKeptBytes) return;
    keptBytes_ += bytes;
    spare_.push_back(Spare{std::move(card), bytes});
}

qsizetype SpareRawCards::bytesOf(const RawCard& card) {
    qsizetype bytes = 0;
    for (const VCardProperty& property : card.properties()) {
        bytes += qsizetype{sizeof(VCardProperty)} + property.value.capacity() +
                 property.name.capacity() + property.group.capacity();
        for (const VCardProperty::Parameter& parameter : property.parameters())
            bytes += parameter.name.capacity() + parameter.value.capacity();
    }
    return bytes;
}

}  // namespace corvilo::exchange
