#pragma once

namespace corvilo::data {

// The one trigger on `data` that is Corvilo's own: CorviloExchange's CardDAV sync keeps
// its links from contacts to cards in the table `sync_card`, and this clears a contact's
// link in the very transaction that deletes the contact, in whichever program deletes it,
// so that a rowid SQLite hands out again is never taken for the deleted contact. The
// schema check accepts it only as written here, and only beside its table.
inline constexpr const char* kSyncDeleteTriggerName = "sync_card_contact_deleted";
inline constexpr const char* kSyncDeleteTriggerSql =
    "CREATE TRIGGER sync_card_contact_deleted AFTER DELETE ON data "
    "BEGIN UPDATE sync_card SET contact = NULL WHERE contact = OLD.rowid; END";

}  // namespace corvilo::data
