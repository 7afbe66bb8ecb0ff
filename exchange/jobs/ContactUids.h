#pragma once

#include <QString>
#include <memory>

#include "ContactStore.h"
#include "Result.h"

namespace corvilo::data {
class SqliteDatabase;
class SqliteStatement;
}  // namespace corvilo::data

namespace corvilo::exchange {

// The UID each contact's vCard carries: a random UUID given to the contact the first time
// it is exported, kept in the table contact_uid beside `data` and dropped with the contact
// (OwnTriggers.h), so that no two contacts, of one book or of two, ever share one,
// a contact keeps its UID from export to export, and a rowid SQLite hands out again after a
// delete gets a new one.
class ContactUids {
public:
    explicit ContactUids(data::SqliteDatabase& db);
    ~ContactUids();
    ContactUids(const ContactUids&) = delete;
    ContactUids& operator=(const ContactUids&) = delete;

    // Makes the table and its trigger where they are missing and gives every contact that
    // has no UID one, in a write transaction of its own; writes nothing when all have one.
    platform::Result assign();

    // Inside one read snapshot, asked in ascending rowid order (as the export reads the
    // contacts): the contact's UID, read alongside in the same order.
    QString uidOf(data::RowId rowid);

private:
    bool allHaveOne(platform::Result* error) const;

    data::SqliteDatabase& db_;
    std::unique_ptr<data::SqliteStatement> cursor_;
    data::RowId cursorRowid_ = 0;
    QString cursorUid_;
    bool cursorDone_ = false;
};

}  // namespace corvilo::exchange
