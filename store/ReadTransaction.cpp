/*
 * Pairs a BEGIN with a COMMIT that runs only if this object's own BEGIN succeeded.
 */
#include "ReadTransaction.h"

#include <sqlite3.h>

#include <cerrno>

#include "SqliteDatabase.h"
#include "SqliteFailure.h"

namespace corvilo::data {

ReadTransaction::ReadTransaction(SqliteDatabase& db) : db_(db) {
    if (db_.inTransaction()) return;
    // DEFERRED takes no lock yet: the snapshot is fixed by the first read.
    const int code = db_.exec("BEGIN DEFERRED");
    owned_ = code == SQLITE_OK;
    if (!owned_) result_ = platform::Result::failure(sqliteFailureReason(code, errno));
}

ReadTransaction::~ReadTransaction() {
    if (owned_) db_.exec("COMMIT");
}

}  // namespace corvilo::data
