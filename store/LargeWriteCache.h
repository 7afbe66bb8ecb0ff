#pragma once

namespace corvilo::data {

class SqliteDatabase;

// A larger page cache for one write transaction of many rows. With SQLite's default of
// 2 MiB, a large insert fills the cache with changed pages long before its commit, and
// SQLite then writes them to the file, takes the exclusive lock early and reads the index
// pages back as later rows need them; that costs more than the inserts themselves. The
// cache is raised to kKiB (never lowered) while this object lives, and set back after, which
// frees the pages above the old size: the memory is bounded whatever the number of rows.
// SQLite sizes the sort that builds an index from the same setting, so a CREATE INDEX in
// the transaction may hold as much again.
class LargeWriteCache {
public:
    static constexpr int kKiB = 32 * 1024;

    explicit LargeWriteCache(SqliteDatabase& db);
    ~LargeWriteCache();
    LargeWriteCache(const LargeWriteCache&) = delete;
    LargeWriteCache& operator=(const LargeWriteCache&) = delete;

private:
    SqliteDatabase& db_;
    long long previous_ = 0;  // as PRAGMA cache_size reads it: pages, or KiB when negative
    bool raised_ = false;
};

}  // namespace corvilo::data
