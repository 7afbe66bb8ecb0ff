/*
 * Keeps a card's bytes for a contact in the side table contact_card, and reads them singly or in
 * rowid order. ensureSchema() has to come before the first save(); load(), remove() and InOrder
 * take a statement that cannot be prepared as a file without cards. load, save and remove prepare
 * their statements on first use and keep them for later calls.
 */
#include "KeptCardTable.h"

#include <sqlite3.h>

#include "OwnTriggers.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"

namespace corvilo::data {

using platform::Result;

namespace {

// `contact` is the rowid in `data`; the card its text, as bytes: a server's card is kept
// as it came, whatever it holds.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS contact_card ("
    "  contact INTEGER PRIMARY KEY,"
    "  card BLOB NOT NULL)";

}  // namespace

KeptCardTable::KeptCardTable(SqliteDatabase& db) : db_(db) {}

KeptCardTable::~KeptCardTable() = default;

Result KeptCardTable::failure(const char* what) const {
    return Result::failure(QStringLiteral("無法%1聯絡人的完整名片：").arg(QString::fromUtf8(what)) +
                           db_.lastError());
}

SqliteStatement& KeptCardTable::cached(std::unique_ptr<SqliteStatement>& slot,
                                       const char* sql) const {
    // One prepared before the table existed stays invalid: prepare it again.
    if (!slot || !slot->isValid()) slot = std::make_unique<SqliteStatement>(db_.handle(), sql);
    // A statement left in the middle by an earlier call, as load() does when a step fails, starts
    // afresh here.
    slot->reset();
    return *slot;
}

Result KeptCardTable::ensureSchema() {
    if (db_.exec(kSchema) != SQLITE_OK) return failure("建立");
    SqliteStatement trigger(
        db_.handle(), "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
    if (!trigger.isValid()) return failure("建立");
    trigger.bind(1, QString::fromLatin1(kKeptCardDeleteTriggerName));
    if (trigger.step() != SQLITE_ROW) return failure("建立");
    // The trigger is looked up by name and created just when absent, so repeated calls do no harm.
    if (trigger.columnInt64(0) == 0 && db_.exec(kKeptCardDeleteTriggerSql) != SQLITE_OK)
        return failure("建立");
    return Result::success();
}

// No table and no row both succeed with `card` empty; a failure means the read itself went wrong.
Result KeptCardTable::load(std::int64_t contact, std::optional<QByteArray>* card) const {
    card->reset();
    SqliteStatement& query = cached(load_, "SELECT card FROM contact_card WHERE contact = ?1");
    // A file that never kept a card has no table.
    if (!query.isValid()) return Result::success();
    query.bind(1, contact);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        *card = query.columnBlob(0);
    } else if (rc != SQLITE_DONE) {
        return failure("讀取");
    }
    // Ends the read, which an unfinished statement would hold open.
    query.reset();
    return Result::success();
}

// Replaces a card already kept for the contact, as the rowid is the primary key. A missing table
// is a failure here, unlike in load() and remove().
Result KeptCardTable::save(std::int64_t contact, const QByteArray& card) {
    SqliteStatement& write =
        cached(save_, "INSERT OR REPLACE INTO contact_card (contact, card) VALUES (?1, ?2)");
    if (!write.isValid()) return failure("寫入");
    write.bind(1, contact);
    write.bindBlob(2, card);
    const int rc = write.step();
    write.reset();
    return rc == SQLITE_DONE ? Result::success() : failure("寫入");
}

Result KeptCardTable::remove(std::int64_t contact) {
    SqliteStatement& write = cached(remove_, "DELETE FROM contact_card WHERE contact = ?1");
    // Without the table there is no card to delete, so the work is already done.
    if (!write.isValid()) return Result::success();
    write.bind(1, contact);
    const int rc = write.step();
    write.reset();
    return rc == SQLITE_DONE ? Result::success() : failure("刪除");
}

KeptCardTable::InOrder::InOrder(SqliteDatabase& db)
    : query_(std::make_unique<SqliteStatement>(
          db.handle(), "SELECT contact, card FROM contact_card ORDER BY contact")) {
    // A file that never kept a card has no table, and so no card.
    more_ = query_->isValid() && query_->step() == SQLITE_ROW;
}

KeptCardTable::InOrder::~InOrder() = default;

// Walks the cards alongside the caller's contacts, which must come in ascending order because the
// query cannot go back. With cards for 3, 7 and 9, asking for 5 skips 3 and stops at 7 with
// nothing; asking for 7 then finds it.
std::optional<QByteArray> KeptCardTable::InOrder::cardOf(std::int64_t contact) {
    while (more_ && query_->columnInt64(0) < contact) more_ = query_->step() == SQLITE_ROW;
    // The row is not consumed, so a card beyond `contact` waits for a later call.
    if (!more_ || query_->columnInt64(0) != contact) return std::nullopt;
    return query_->columnBlob(1);
}

}  // namespace corvilo::data
