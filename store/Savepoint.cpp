#include "Savepoint.h"

#include <sqlite3.h>

#include "SqliteDatabase.h"

namespace corvilo::data {

namespace {

// One name for every level: ROLLBACK TO and RELEASE act on the innermost of that name.
constexpr const char* kBegin = "SAVEPOINT corvilo_savepoint";
constexpr const char* kRelease = "RELEASE corvilo_savepoint";
constexpr const char* kRollback = "ROLLBACK TO corvilo_savepoint";

platform::Result failed(const SqliteDatabase& db) {
    return platform::Result::failure(QStringLiteral("資料檔無法寫入:%1").arg(db.lastError()));
}

}  // namespace

Savepoint::Savepoint(SqliteDatabase& db) : db_(db) {}

Savepoint::~Savepoint() {
    rollback();
}

platform::Result Savepoint::begin() {
    if (active_) return platform::Result::success();
    if (db_.exec(kBegin) != SQLITE_OK) return failed(db_);
    active_ = true;
    return platform::Result::success();
}

platform::Result Savepoint::release() {
    if (!active_) return platform::Result::failure(QStringLiteral("資料檔的儲存點沒有開始。"));
    if (db_.exec(kRelease) != SQLITE_OK) return failed(db_);
    active_ = false;
    return platform::Result::success();
}

void Savepoint::rollback() {
    if (!active_) return;
    active_ = false;
    // A failed statement may have ended the whole transaction already; nothing is left
    // to undo then.
    if (!db_.inTransaction()) return;
    db_.exec(kRollback);
    db_.exec(kRelease);
}

}  // namespace corvilo::data
