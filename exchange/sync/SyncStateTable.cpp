/*
 * Keeps each account's sync state in tables inside the data file: the address book and token, one
 * link per card, marks of changed contacts, and the stamp of the last plan that found nothing to
 * send. ensureSchema has to run before anything is saved; it creates or upgrades the tables and
 * installs the triggers, while loadAccount, forgetAccount and the link readers accept a file that
 * has none. The link readers differ only in their WHERE clause and share one row decoder. Writes
 * open no transaction of their own, so they commit together with whatever contact changes the
 * caller has put in the same transaction.
 */
#include "SyncStateTable.h"

#include <sqlite3.h>

#include "OwnTriggers.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"

namespace corvilo::sync {

using platform::Result;

namespace {

// `contact` is the rowid in `data`. The trigger (OwnTriggers.h) runs in every program
// that deletes a contact, Corvilo included, in the same transaction as the delete.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS sync_account ("
    "  account TEXT PRIMARY KEY NOT NULL,"
    "  book TEXT NOT NULL,"
    "  sync_token TEXT);"
    "CREATE TABLE IF NOT EXISTS sync_card ("
    "  account TEXT NOT NULL,"
    "  path TEXT NOT NULL,"
    "  uid TEXT NOT NULL,"
    "  contact INTEGER,"
    "  etag TEXT,"
    "  local_hash TEXT,"
    "  remote_hash TEXT,"
    "  listed INTEGER NOT NULL DEFAULT 1,"
    "  prior_card BLOB,"
    "  PRIMARY KEY (account, path));"
    "CREATE INDEX IF NOT EXISTS sync_card_contact ON sync_card (contact);"
    "CREATE TABLE IF NOT EXISTS sync_changed ("
    "  account TEXT NOT NULL,"
    "  contact INTEGER NOT NULL,"
    "  PRIMARY KEY (account, contact)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS sync_settled ("
    "  account TEXT PRIMARY KEY NOT NULL,"
    "  change_counter INTEGER NOT NULL,"
    "  schema_cookie INTEGER NOT NULL);";

// Ends in WHERE so that each reader can append its condition. The column order is fixed by the
// indexes 0 to 7 used in readLinks; a column added or moved here has to move there too.
constexpr const char* kLinkQuery =
    "SELECT path, uid, contact, etag, local_hash, remote_hash, listed, prior_card FROM sync_card "
    "WHERE ";

// Turns an empty value into a null string, which is meant to reach the table as NULL. Reading
// gives an empty array back for it, so "no etag" and "empty etag" are one state to the callers.
// Latin-1 maps each byte to one character, so the bytes survive the round trip through toLatin1 in
// readLinks.
QString textOrNull(const QByteArray& bytes) {
    return bytes.isEmpty() ? QString() : QString::fromLatin1(bytes);
}

}  // namespace

SyncStateTable::SyncStateTable(data::SqliteDatabase& db) : db_(db) {}

// Defined here, where SqliteStatement is a complete type, as deleting the cached statements
// through their unique_ptr requires.
SyncStateTable::~SyncStateTable() = default;

// Prepares the statement on first use and hands the same one out afterwards. Once a slot holds a
// valid statement, `sql` is ignored, so each slot must belong to one fixed text. The result can
// still be invalid, and callers check it before binding.
data::SqliteStatement& SyncStateTable::cached(std::unique_ptr<data::SqliteStatement>& slot,
                                              const char* sql) {
    // One prepared before the tables existed stays invalid: prepare it again.
    if (!slot || !slot->isValid())
        slot = std::make_unique<data::SqliteStatement>(db_.handle(), sql);
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    slot->reset();
    return *slot;
}

// `what` is the verb placed in the message: create, read, write or delete. The database's last
// error is read here, so call this before another database call can replace it.
Result SyncStateTable::failure(const char* what) const {
    return Result::failure(QStringLiteral("無法%1同步狀態：").arg(QString::fromUtf8(what)) +
                           db_.lastError());
}

// Runs a count query whose only parameter is `name`. `any` is written only on success.
Result SyncStateTable::countsAny(const char* sql, const char* name, bool* any) const {
    data::SqliteStatement count(db_.handle(), sql);
    if (!count.isValid()) return failure("建立");
    count.bind(1, QString::fromLatin1(name));
    // A count without GROUP BY yields exactly one row, even when nothing matches, so any other
    // step result is an error and not a zero.
    if (count.step() != SQLITE_ROW) return failure("建立");
    *any = count.columnInt64(0) != 0;
    return Result::success();
}

// CREATE TABLE IF NOT EXISTS leaves an older sync_card as it is, so later columns are added one at
// a time. `definition` repeats the column's name, and a NOT NULL column needs a non-null default
// there, since SQLite otherwise refuses to add it.
Result SyncStateTable::ensureColumn(const char* name, const char* definition) {
    bool present = false;
    const Result checked = countsAny(
        "SELECT count(*) FROM pragma_table_info('sync_card') WHERE name = ?1", name, &present);
    if (!checked || present) return checked;
    const QByteArray sql = QByteArray("ALTER TABLE sync_card ADD COLUMN ") + definition;
    return db_.exec(sql.constData()) == SQLITE_OK ? Result::success() : failure("建立");
}

// Can be run on every start, as each step skips what is already there. The marking at the end
// depends on a trigger having been created in this same call, so the whole call belongs in one
// transaction: a later run that finds all three triggers present marks nothing.
Result SyncStateTable::ensureSchema() {
    if (db_.exec(kSchema) != SQLITE_OK) return failure("建立");
    // Links of files synced before cards were confirmed came from listings, or were
    // written and listed in the same sync: they count as listed.
    if (Result added = ensureColumn("listed", "listed INTEGER NOT NULL DEFAULT 1"); !added)
        return added;
    // Files synced before writes kept the card agreed before them have none waiting.
    if (Result added = ensureColumn("prior_card", "prior_card BLOB"); !added) return added;
    // Comes after the columns, because the first index names `listed`, which an older table gains
    // only above. SQLite uses a partial index only when the query's condition implies the index's
    // own, so these conditions must keep matching those in loadPlanLinks and loadUnsureLinks.
    if (db_.exec("CREATE INDEX IF NOT EXISTS sync_card_unlisted ON sync_card (listed) "
                 "WHERE listed = 0;"
                 "CREATE INDEX IF NOT EXISTS sync_card_unsent ON sync_card (account) "
                 "WHERE etag IS NULL OR etag = ''") != SQLITE_OK) {
        return failure("建立");
    }
    // Shared by the three triggers and never set back, so one missing trigger is enough to mark
    // everything. The marking pairs each account with each contact: 2 accounts and 300 contacts
    // give up to 600 marks, and a file without accounts gets none.
    bool created = false;
    for (const auto& [name, sql] :
         {std::pair{data::kSyncDeleteTriggerName, data::kSyncDeleteTriggerSql},
          std::pair{data::kSyncInsertTriggerName, data::kSyncInsertTriggerSql},
          std::pair{data::kSyncUpdateTriggerName, data::kSyncUpdateTriggerSql}}) {
        if (Result made = ensureTrigger(name, sql, &created); !made) return made;
    }
    // Contacts written while a marking trigger was missing are not marked: each counts as
    // changed once.
    if (created && db_.exec("INSERT OR IGNORE INTO sync_changed (account, contact) "
                            "SELECT account, data.rowid FROM sync_account, data") != SQLITE_OK) {
        return failure("建立");
    }
    return Result::success();
}

// Looks the trigger up by name only, so changed SQL under an unchanged name does not replace a
// trigger already in the file. `created` is left alone when the trigger exists, which keeps what
// an earlier call reported.
Result SyncStateTable::ensureTrigger(const char* name, const char* sql, bool* created) {
    bool present = false;
    const Result checked = countsAny(
        "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1", name, &present);
    if (!checked || present) return checked;
    if (db_.exec(sql) != SQLITE_OK) return failure("建立");
    *created = true;
    return Result::success();
}

// sync_card stands for the whole set of tables here. A query that cannot be run also counts as
// absent.
bool SyncStateTable::exists() const {
    data::SqliteStatement query(
        db_.handle(),
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sync_card'");
    return query.isValid() && query.step() == SQLITE_ROW && query.columnInt64(0) == 1;
}

// Success with `found` empty means the account has no state yet, whether the tables or only its
// row are absent.
Result SyncStateTable::loadAccount(const QString& account, std::optional<Account>* found) const {
    found->reset();
    if (!exists()) return Result::success();
    data::SqliteStatement query(db_.handle(),
                                "SELECT book, sync_token FROM sync_account WHERE account = ?1");
    if (!query.isValid()) return failure("讀取");
    query.bind(1, account);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        *found = Account{QUrl(query.columnText(0)), query.columnText(1)};
    } else if (rc != SQLITE_DONE) {
        return failure("讀取");
    }
    return Result::success();
}

// Updates the row in place when the account is known. The address is written fully encoded, and
// loadAccount parses it back into a QUrl.
Result SyncStateTable::saveAccount(const QString& account, const Account& state) {
    data::SqliteStatement write(db_.handle(),
                                "INSERT INTO sync_account (account, book, sync_token) "
                                "VALUES (?1, ?2, ?3) ON CONFLICT (account) DO UPDATE SET "
                                "book = excluded.book, sync_token = excluded.sync_token");
    if (!write.isValid()) return failure("寫入");
    write.bind(1, account);
    write.bind(2, state.book.toString(QUrl::FullyEncoded));
    write.bind(3, state.syncToken);
    return write.step() == SQLITE_DONE ? Result::success() : failure("寫入");
}

// Removes the account's rows and leaves the tables and triggers for other accounts. The first two
// tables must be there once exists() is true, so failing to prepare those deletes is an error; for
// the later two it only skips the table.
Result SyncStateTable::forgetAccount(const QString& account) {
    if (!exists()) return Result::success();
    for (const char* sql : {"DELETE FROM sync_card WHERE account = ?1",
                            "DELETE FROM sync_account WHERE account = ?1"}) {
        data::SqliteStatement remove(db_.handle(), sql);
        if (!remove.isValid()) return failure("刪除");
        remove.bind(1, account);
        if (remove.step() != SQLITE_DONE) return failure("刪除");
    }
    // Absent from files whose sync tables predate them.
    for (const char* sql : {"DELETE FROM sync_settled WHERE account = ?1",
                            "DELETE FROM sync_changed WHERE account = ?1"}) {
        data::SqliteStatement remove(db_.handle(), sql);
        if (!remove.isValid()) continue;
        remove.bind(1, account);
        if (remove.step() != SQLITE_DONE) return failure("刪除");
    }
    return Result::success();
}

// Marks already present are kept, since the key is account and contact together.
Result SyncStateTable::markAllChanged(const QString& account) {
    data::SqliteStatement mark(db_.handle(),
                               "INSERT OR IGNORE INTO sync_changed (account, contact) "
                               "SELECT ?1, rowid FROM data");
    if (!mark.isValid()) return failure("寫入");
    mark.bind(1, account);
    return mark.step() == SQLITE_DONE ? Result::success() : failure("寫入");
}

// The marks are not joined with `data`, so a rowid returned here may no longer hold a contact.
// After a failure the vector can contain the rows read so far.
Result SyncStateTable::loadChanged(const QString& account,
                                   std::vector<data::RowId>* contacts) const {
    contacts->clear();
    data::SqliteStatement query(db_.handle(),
                                "SELECT contact FROM sync_changed WHERE account = ?1");
    if (!query.isValid()) return failure("讀取");
    query.bind(1, account);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) contacts->push_back(query.columnInt64(0));
    return rc == SQLITE_DONE ? Result::success() : failure("讀取");
}

// Safe to repeat: marking twice is ignored by the key, and clearing an absent mark deletes no rows
// and still succeeds. Each direction has its own cached statement, as it may be called once per
// contact.
Result SyncStateTable::setChanged(const QString& account, data::RowId contact, bool changed) {
    data::SqliteStatement& write =
        changed
            ? cached(markChanged_,
                     "INSERT OR IGNORE INTO sync_changed (account, contact) VALUES (?1, ?2)")
            : cached(clearChanged_, "DELETE FROM sync_changed WHERE account = ?1 AND contact = ?2");
    if (!write.isValid()) return failure("寫入");
    write.bind(1, account);
    write.bind(2, contact);
    const int rc = write.step();
    // Resetting at once ends the statement's use of the database, rather than leaving that to the
    // next call; `rc` is saved first because it decides the result.
    write.reset();
    return rc == SQLITE_DONE ? Result::success() : failure("寫入");
}

Result SyncStateTable::clearAllChanged(const QString& account) {
    data::SqliteStatement remove(db_.handle(), "DELETE FROM sync_changed WHERE account = ?1");
    if (!remove.isValid()) return failure("刪除");
    remove.bind(1, account);
    return remove.step() == SQLITE_DONE ? Result::success() : failure("刪除");
}

// An empty `found` means nothing is known about the last plan, so the caller has to look for
// changes itself.
Result SyncStateTable::loadSettled(const QString& account,
                                   std::optional<data::FileStamp>* found) const {
    found->reset();
    data::SqliteStatement query(
        db_.handle(), "SELECT change_counter, schema_cookie FROM sync_settled WHERE account = ?1");
    // A file whose sync tables predate this one has no such stamp.
    if (!query.isValid()) return Result::success();
    query.bind(1, account);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        *found = data::FileStamp{static_cast<std::uint32_t>(query.columnInt64(0)),
                                 static_cast<std::uint32_t>(query.columnInt64(1)), true};
    } else if (rc != SQLITE_DONE) {
        return failure("讀取");
    }
    return Result::success();
}

// Keeps one stamp per account, replacing the previous one. The values are stored as 64-bit
// integers and narrowed to 32 bits on loading, so a counter of 4294967295 comes back unchanged
// instead of being stored as a negative number.
Result SyncStateTable::saveSettled(const QString& account, const data::FileStamp& stamp) {
    data::SqliteStatement write(db_.handle(),
                                "INSERT OR REPLACE INTO sync_settled "
                                "(account, change_counter, schema_cookie) VALUES (?1, ?2, ?3)");
    if (!write.isValid()) return failure("寫入");
    write.bind(1, account);
    write.bind(2, static_cast<std::int64_t>(stamp.changeCounter));
    write.bind(3, static_cast<std::int64_t>(stamp.schemaCookie));
    return write.step() == SQLITE_DONE ? Result::success() : failure("寫入");
}

Result SyncStateTable::loadLinks(const QString& account, std::vector<CardLink>* links) const {
    return readLinks(account, QByteArray(kLinkQuery) + "account = ?1", links);
}

// Collects links whose contact is marked changed, links without a contact, and links without an
// etag.
Result SyncStateTable::loadPlanLinks(const QString& account, std::vector<CardLink>* links) const {
    // Each part through an index (the + keeps SQLite from the account's key instead), so
    // that the account's other links are never read.
    const QByteArray query = kLinkQuery;
    // UNION, unlike UNION ALL, drops repeated rows: a link that is both marked changed and without
    // an etag matches the first and third parts but is returned once. `?1` appears in every part
    // and is bound a single time in readLinks.
    return readLinks(account,
                     query +
                         "+account = ?1 AND contact IN "
                         "(SELECT contact FROM sync_changed WHERE account = ?1) UNION " +
                         query + "contact IS NULL AND +account = ?1 UNION " + query +
                         "account = ?1 AND (etag IS NULL OR etag = '')",
                     links);
}

// Picks links with neither contact nor etag, and those the server has not listed. A link without a
// contact but with an etag is left out if `listed` is 1 and returned if it is 0.
Result SyncStateTable::loadUnsureLinks(const QString& account, std::vector<CardLink>* links) const {
    // Through the index on `contact` and the one on unlisted links (the + keeps SQLite from
    // the account's key instead): the account's other links are never read.
    return readLinks(account,
                     QByteArray(kLinkQuery) +
                         "(contact IS NULL AND +account = ?1 AND (etag IS NULL OR etag = '')) "
                         "OR (listed = 0 AND +account = ?1)",
                     links);
}

// `sql` must start with kLinkQuery and take the account as its only parameter. Missing tables give
// an empty list and success; a failure part-way can leave some links in the vector.
Result SyncStateTable::readLinks(const QString& account, const QByteArray& sql,
                                 std::vector<CardLink>* links) const {
    links->clear();
    if (!exists()) return Result::success();
    data::SqliteStatement query(db_.handle(), sql.constData());
    if (!query.isValid()) return failure("讀取");
    query.bind(1, account);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        CardLink link;
        link.path = query.columnText(0);
        link.uid = query.columnText(1);
        // SQLite reads NULL as the integer 0, so NULL is tested through the text first; otherwise
        // a link without a contact would appear to belong to rowid 0.
        if (!query.columnText(2).isNull()) link.contact = query.columnInt64(2);
        link.etag = query.columnText(3).toLatin1();
        link.localHash = query.columnText(4).toLatin1();
        link.remoteHash = query.columnText(5).toLatin1();
        link.listed = query.columnInt64(6) != 0;
        link.priorCard = query.columnBlob(7);
        links->push_back(std::move(link));
    }
    return rc == SQLITE_DONE ? Result::success() : failure("讀取");
}

// The key is account and path, so saving a link replaces the whole row at that path, including its
// contact. Callers pass a complete link: a field left empty overwrites the stored value instead of
// keeping it.
Result SyncStateTable::saveLink(const QString& account, const CardLink& link) {
    data::SqliteStatement& write =
        cached(saveLink_,
               "INSERT OR REPLACE INTO sync_card (account, path, uid, contact, etag, local_hash, "
               "remote_hash, listed, prior_card) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!write.isValid()) return failure("寫入");
    write.bind(1, account);
    write.bind(2, link.path);
    write.bind(3, link.uid);
    if (link.contact) {
        write.bind(4, *link.contact);
    } else {
        // The null string stands for NULL, which the `contact IS NULL` conditions above look for.
        // It is bound explicitly because SQLite keeps bound values across a reset, and the
        // previous link's contact could otherwise be saved with this one.
        write.bind(4, QString());
    }
    write.bind(5, textOrNull(link.etag));
    write.bind(6, textOrNull(link.localHash));
    write.bind(7, textOrNull(link.remoteHash));
    write.bind(8, std::int64_t{link.listed ? 1 : 0});
    // An empty card is stored as NULL, meaning none is waiting; a present one goes in as a blob,
    // so its bytes are kept without any text conversion.
    if (link.priorCard.isEmpty()) {
        write.bind(9, QString());
    } else {
        write.bindBlob(9, link.priorCard);
    }
    const int rc = write.step();
    write.reset();
    return rc == SQLITE_DONE ? Result::success() : failure("寫入");
}

// Removing a path that has no link succeeds, as a delete that matches no row still ends in
// SQLITE_DONE.
Result SyncStateTable::removeLink(const QString& account, const QString& path) {
    data::SqliteStatement& remove =
        cached(removeLink_, "DELETE FROM sync_card WHERE account = ?1 AND path = ?2");
    if (!remove.isValid()) return failure("刪除");
    remove.bind(1, account);
    remove.bind(2, path);
    const int rc = remove.step();
    remove.reset();
    return rc == SQLITE_DONE ? Result::success() : failure("刪除");
}

}  // namespace corvilo::sync
