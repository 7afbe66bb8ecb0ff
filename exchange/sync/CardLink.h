#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "ContactStore.h"

namespace corvilo::sync {

// What ties a stored contact to a card of the address book. `contact` is empty once the
// contact was deleted here (a trigger on `data` clears it in the deleting transaction, so
// a rowid that SQLite hands out again is never taken for the deleted contact). The two
// hashes are of the version both sides last agreed on: as stored here, and as read back
// from its card. No etag: the card may or may not have reached the server yet. `listed`
// stays false from our write of the card until the server names it in a listing or a
// report: before that, a listing without it shows only that the write did not hold, never
// that someone deleted the card. `priorCard`, while a write of an edit is not confirmed
// by a listing of it, is the card as agreed before that write: the server may not have
// kept the write, and a card read from it then is settled against the one it surely had.
struct CardLink {
    QString path;
    QString uid;
    std::optional<data::RowId> contact;
    QByteArray etag;
    QByteArray localHash;
    QByteArray remoteHash;
    bool listed = true;
    QByteArray priorCard;
};

}  // namespace corvilo::sync
