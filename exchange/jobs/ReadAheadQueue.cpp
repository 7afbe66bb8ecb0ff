/*
 * Weighs events for the queue's byte bound, counting texts and card only for contacts.
 */
#include "ReadAheadQueue.h"

namespace corvilo::exchange {

qsizetype eventBytes(const SourceEvent& event) {
    const auto* item = std::get_if<SourceItem>(&event);
    if (!item) return qsizetype{sizeof(SourceEvent)};
    qsizetype bytes = qsizetype{sizeof(SourceEvent)} + item->card.size();
    // QString holds two-byte UTF-16 units: a value of size 3 adds 6.
    for (const QString& value : item->record.values) bytes += value.size() * 2;
    for (const QString& name : item->skipped) bytes += name.size() * 2;
    return bytes;
}

}  // namespace corvilo::exchange
