/*
 * Gives contacts lasting UIDs and reads them back during an export. assign() comes first: it
 * checks whether a contact lacks a UID and, if so, makes the table and trigger and fills the gaps
 * in one write transaction. uidOf() then walks the table with one forward cursor, kept in the
 * object between calls, in step with a caller that asks in ascending rowid order.
 */
#include "ContactUids.h"

#include <sqlite3.h>

#include <cerrno>

#include "OwnTriggers.h"
#include "SqliteDatabase.h"
#include "SqliteFailure.h"
#include "SqliteStatement.h"
#include "WriteTransaction.h"

namespace corvilo::exchange {

using platform::Result;

namespace {

// INTEGER PRIMARY KEY makes `contact` the table's own rowid, so uidOf() reads in contact order
// without a sort. UNIQUE makes the insert fail rather than store a UID twice.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS contact_uid ("
    "  contact INTEGER PRIMARY KEY,"
    "  uid TEXT NOT NULL UNIQUE)";

// A version 4 (random) UUID for each contact without one, made by SQLite from its own
// random source.
constexpr const char* kAssign =
    "INSERT INTO contact_uid (contact, uid) "
    "SELECT rowid, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
    "substr(hex(randomblob(2)), 2) || '-' || substr('89AB', 1 + (random() & 3), 1) || "
    "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))) "
    "FROM data WHERE rowid NOT IN (SELECT contact FROM contact_uid)";

constexpr const char* kMissing =
    "SELECT EXISTS (SELECT 1 FROM data WHERE rowid NOT IN (SELECT contact FROM contact_uid))";

constexpr const char* kHasTrigger =
    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1";

// Call it right after the failing call: both errno and sqlite3_errmsg() describe the latest one.
Result failure(data::SqliteDatabase& db, int rc) {
    return Result::failure(QStringLiteral("無法記下聯絡人的 UID:%1(%2)")
                               .arg(data::sqliteFailureReason(rc, errno),
                                    QString::fromUtf8(sqlite3_errmsg(db.handle()))));
}

}  // namespace

ContactUids::ContactUids(data::SqliteDatabase& db) : db_(db) {}
// Defined here, where SqliteStatement is a complete type, as the unique_ptr in the header needs
// for its deletion.
ContactUids::~ContactUids() = default;

// Whether the table exists and every contact has a UID in it: then nothing is written.
bool ContactUids::allHaveOne(Result* error) const {
    data::SqliteStatement missing(db_.handle(), kMissing);
    if (!missing.isValid()) return false;  // no table yet
    const int rc = missing.step();
    if (rc != SQLITE_ROW) {
        *error = failure(db_, rc);
        return false;
    }
    return missing.columnInt64(0) == 0;
}

Result ContactUids::assign() {
    Result error = Result::success();
    if (allHaveOne(&error)) return Result::success();
    // A false from allHaveOne() means either a failed query or missing UIDs; `error` tells them
    // apart.
    if (!error) return error;
    data::WriteTransaction write(db_);
    if (Result begun = write.begin(); !begun) return begun;
    if (const int rc = db_.exec(kSchema); rc != SQLITE_OK) return failure(db_, rc);
    data::SqliteStatement trigger(db_.handle(), kHasTrigger);
    trigger.bind(1, QString::fromLatin1(data::kContactUidDeleteTriggerName));
    if (!trigger.isValid() || trigger.step() != SQLITE_ROW)
        return failure(db_, trigger.prepareCode());
    if (trigger.columnInt64(0) == 0) {
        if (const int rc = db_.exec(data::kContactUidDeleteTriggerSql); rc != SQLITE_OK)
            return failure(db_, rc);
    }
    if (const int rc = db_.exec(kAssign); rc != SQLITE_OK) return failure(db_, rc);
    return write.commit();
}

// With rows 3 and 7, asking for 5 steps to 7 and returns an empty string; asking for 7 next
// returns the row already held. A rowid below the cursor's also gets an empty string, since the
// cursor does not go back.
QString ContactUids::uidOf(data::RowId rowid) {
    if (!cursor_) {
        cursor_ = std::make_unique<data::SqliteStatement>(
            db_.handle(), "SELECT contact, uid FROM contact_uid ORDER BY contact");
        cursorDone_ = !cursor_->isValid();
        cursorRowid_ = -1;
    }
    while (!cursorDone_ && cursorRowid_ < rowid) {
        if (cursor_->step() != SQLITE_ROW) {
            cursorDone_ = true;
            break;
        }
        cursorRowid_ = cursor_->columnInt64(0);
        cursorUid_ = cursor_->columnText(1);
    }
    return !cursorDone_ && cursorRowid_ == rowid ? cursorUid_ : QString();
}

}  // namespace corvilo::exchange
