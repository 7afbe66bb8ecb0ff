#include "WriteTransaction.h"

#include <sqlite3.h>

#include "SqliteDatabase.h"

namespace corvilo::data {

WriteTransaction::WriteTransaction(SqliteDatabase& db) : db_(db) {}

WriteTransaction::~WriteTransaction() {
    rollback();
}

platform::Result WriteTransaction::begin() {
    if (isActive()) return platform::Result::success();
    if (db_.inTransaction()) {
        joined_.emplace(db_);
        platform::Result begun = joined_->begin();
        if (!begun) joined_.reset();
        return begun;
    }
    if (db_.exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        return platform::Result::failure(QStringLiteral("資料檔無法寫入:%1").arg(db_.lastError()));
    }
    owned_ = true;
    // Nothing is written yet and no other connection may commit now: the header on disk
    // is the one this transaction's commit moves on.
    db_.beginWrite();
    return platform::Result::success();
}

platform::Result WriteTransaction::commit() {
    if (joined_) {
        platform::Result released = joined_->release();
        joined_.reset();
        return released;
    }
    if (!owned_) return platform::Result::failure(QStringLiteral("資料檔的寫入沒有開始。"));
    if (platform::Result checked = db_.beforeCommit(); !checked) return checked;
    // A failed commit leaves the transaction open: it may be tried again, and it is rolled
    // back when this object goes.
    if (db_.exec("COMMIT") != SQLITE_OK) {
        return platform::Result::failure(QStringLiteral("資料檔無法寫入:%1").arg(db_.lastError()));
    }
    owned_ = false;
    db_.endWrite();
    return platform::Result::success();
}

void WriteTransaction::rollback() {
    joined_.reset();  // a savepoint rolls back on destruction
    if (!owned_) return;
    owned_ = false;
    db_.endWrite();
    if (db_.inTransaction()) db_.exec("ROLLBACK");
}

}  // namespace corvilo::data
