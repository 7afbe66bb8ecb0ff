#pragma once

namespace corvilo::data {

// CorviloExchange gives each contact a UID for the vCards it writes, kept in the table
// `contact_uid` (ContactUids); this drops a contact's UID in the very transaction that
// deletes the contact, in whichever program deletes it, so that a rowid SQLite hands out
// again never brings the deleted contact's UID along. The schema check accepts it only
// as written here, and only beside its table.
inline constexpr const char* kContactUidTriggerName = "contact_uid_contact_deleted";
inline constexpr const char* kContactUidTriggerSql =
    "CREATE TRIGGER contact_uid_contact_deleted AFTER DELETE ON data "
    "BEGIN DELETE FROM contact_uid WHERE contact = OLD.rowid; END";
inline constexpr const char* kContactUidTableName = "contact_uid";

}  // namespace corvilo::data
