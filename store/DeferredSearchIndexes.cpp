#include "DeferredSearchIndexes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

#include "SearchIndexes.h"
#include "SqliteDatabase.h"
#include "SqliteFailure.h"
#include "SqliteStatement.h"

namespace corvilo::data {

using platform::Result;

namespace {

// The definition of the index `name` when it is a plain NOCASE index on `column` alone;
// a null array otherwise (missing, unique, partial, on more columns or another collation).
QByteArray plainIndexSql(SqliteDatabase& db, const char* name, int column) {
    SqliteStatement query(
        db.handle(),
        "SELECT m.sql FROM sqlite_master AS m JOIN pragma_index_list('data') AS l "
        "ON l.name = m.name WHERE m.type = 'index' AND m.name = ?1 AND l.\"unique\" = 0 "
        "AND l.partial = 0 AND m.sql IS NOT NULL "
        "AND (SELECT count(*) FROM pragma_index_xinfo(?1) WHERE key = 1) = 1 "
        "AND EXISTS (SELECT 1 FROM pragma_index_xinfo(?1) WHERE key = 1 "
        "AND name = ?2 COLLATE NOCASE AND coll = 'NOCASE' COLLATE NOCASE)");
    if (!query.isValid()) return {};
    query.bind(1, QString::fromLatin1(name));
    query.bind(2, kColumnNames[static_cast<size_t>(column)].toString());
    QByteArray sql;
    if (query.step() == SQLITE_ROW) sql = query.columnText(0).toUtf8();
    query.reset();
    return sql;
}

}  // namespace

DeferredSearchIndexes::DeferredSearchIndexes(SqliteDatabase& db, std::int64_t storedRows)
    : db_(db), storedRows_(storedRows) {}

void DeferredSearchIndexes::inserted(std::int64_t inserted) {
    if (tried_ || inserted < std::max(kMinRows, storedRows_)) return;
    tried_ = true;
    deferUnneeded();
}

void DeferredSearchIndexes::deferUnneeded() {
    for (const SearchIndex& index : kSearchIndexes) {
        QByteArray sql = plainIndexSql(db_, index.name, index.column);
        if (sql.isEmpty()) continue;
        // A drop that fails (another statement of this connection still reading, say)
        // leaves the index kept, which is only slower.
        if (db_.exec((QByteArray("DROP INDEX ") + index.name).constData()) == SQLITE_OK)
            deferred_.push_back({index.column, std::move(sql)});
    }
}

Result DeferredSearchIndexes::restore(const Deferred& index) {
    // The one statement the file defined the index with, as SQLite parsed it on opening.
    SqliteStatement create(db_.handle(), index.sql);
    if (create.isValid() && create.step() == SQLITE_DONE) return Result::success();
    const QString reason = db_.lastError();
    return Result::failure(QStringLiteral("資料檔的搜尋索引無法重建:%1").arg(reason));
}

Result DeferredSearchIndexes::restoreAll() {
    while (!deferred_.empty()) {
        if (Result restored = restore(deferred_.back()); !restored) return restored;
        deferred_.pop_back();
    }
    return Result::success();
}

}  // namespace corvilo::data
