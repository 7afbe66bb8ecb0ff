/*
 * Raises the connection's page cache on construction and restores the setting it read on
 * destruction; a failed read or a cache already large enough leaves both steps undone.
 */
#include "LargeWriteCache.h"

#include <sqlite3.h>

#include <QByteArray>

#include "SqliteDatabase.h"

namespace corvilo::data {

namespace {

// The cache's size in KiB, as PRAGMA cache_size gives it (pages when positive).
long long sizeKiB(SqliteDatabase& db, long long cacheSize) {
    if (cacheSize <= 0) return -cacheSize;
    // 2000 pages of 4096 bytes give 8000 KiB, below kKiB, so that cache is raised.
    return cacheSize * db.queryInt64("PRAGMA page_size", 4096) / 1024;
}

void setCacheSize(SqliteDatabase& db, long long cacheSize) {
    db.exec(("PRAGMA cache_size = " + QByteArray::number(cacheSize)).constData());
}

}  // namespace

LargeWriteCache::LargeWriteCache(SqliteDatabase& db) : db_(db) {
    int rc = SQLITE_OK;
    previous_ = db_.queryInt64("PRAGMA cache_size", 0, &rc);
    if (rc != SQLITE_OK || sizeKiB(db_, previous_) >= kKiB) return;
    setCacheSize(db_, -kKiB);
    raised_ = true;
}

LargeWriteCache::~LargeWriteCache() {
    if (raised_) setCacheSize(db_, previous_);
}

}  // namespace corvilo::data
