#pragma once

#include <array>

namespace corvilo::data {

// The triggers on `data` that are Corvilo's own. They run in whichever program writes a
// contact, in the very transaction that writes it; those on a delete make sure that a
// rowid SQLite hands out again is never taken for the deleted contact. The schema check
// accepts each only as written here, and only beside the table it writes to.
struct OwnTrigger {
    const char* name;
    const char* sql;
    const char* table;  // the table it writes to
};

// CorviloExchange's CardDAV sync keeps its links from contacts to cards in `sync_card`:
// this clears a deleted contact's link.
inline constexpr const char* kSyncDeleteTriggerName = "sync_card_contact_deleted";
inline constexpr const char* kSyncDeleteTriggerSql =
    "CREATE TRIGGER sync_card_contact_deleted AFTER DELETE ON data "
    "BEGIN UPDATE sync_card SET contact = NULL WHERE contact = OLD.rowid; END";

// CorviloExchange keeps each contact's whole vCard (from a file or a server) in
// `contact_card`: this drops a deleted contact's card.
inline constexpr const char* kKeptCardDeleteTriggerName = "contact_card_contact_deleted";
inline constexpr const char* kKeptCardDeleteTriggerSql =
    "CREATE TRIGGER contact_card_contact_deleted AFTER DELETE ON data "
    "BEGIN DELETE FROM contact_card WHERE contact = OLD.rowid; END";

// CorviloExchange gives each contact a UID for the vCards it writes, kept in
// `contact_uid` (ContactUids): this drops a deleted contact's UID, so that a later contact
// on the same rowid gets one of its own.
inline constexpr const char* kContactUidDeleteTriggerName = "contact_uid_contact_deleted";
inline constexpr const char* kContactUidDeleteTriggerSql =
    "CREATE TRIGGER contact_uid_contact_deleted AFTER DELETE ON data "
    "BEGIN DELETE FROM contact_uid WHERE contact = OLD.rowid; END";

// The sync marks each contact added or changed, for every account, in `sync_changed`, so
// that planning an upload reads only the contacts written since, not the whole book.
inline constexpr const char* kSyncInsertTriggerName = "sync_changed_contact_inserted";
inline constexpr const char* kSyncInsertTriggerSql =
    "CREATE TRIGGER sync_changed_contact_inserted AFTER INSERT ON data BEGIN "
    "INSERT OR IGNORE INTO sync_changed (account, contact) SELECT account, NEW.rowid "
    "FROM sync_account; END";
inline constexpr const char* kSyncUpdateTriggerName = "sync_changed_contact_updated";
inline constexpr const char* kSyncUpdateTriggerSql =
    "CREATE TRIGGER sync_changed_contact_updated AFTER UPDATE ON data BEGIN "
    "INSERT OR IGNORE INTO sync_changed (account, contact) SELECT account, NEW.rowid "
    "FROM sync_account; END";

inline constexpr std::array<OwnTrigger, 5> kOwnTriggers{{
    {kSyncDeleteTriggerName, kSyncDeleteTriggerSql, "sync_card"},
    {kSyncInsertTriggerName, kSyncInsertTriggerSql, "sync_changed"},
    {kSyncUpdateTriggerName, kSyncUpdateTriggerSql, "sync_changed"},
    {kKeptCardDeleteTriggerName, kKeptCardDeleteTriggerSql, "contact_card"},
    {kContactUidDeleteTriggerName, kContactUidDeleteTriggerSql, "contact_uid"},
}};

}  // namespace corvilo::data
