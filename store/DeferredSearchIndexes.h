#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "ContactColumns.h"
#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;

// The search indexes of the table `data`, built once after a large insert instead of kept
// row by row: for rows in random order each index costs about as much as the row itself.
//
// It works inside the caller's write transaction, whose lock keeps every other connection
// to the committed schema: a rollback (a refused contact, a cancel, a failure) brings the
// indexes back as they were, and no other program ever sees the file without them. Only
// an index exactly as the shipped file defines it (one column, NOCASE, not unique, not
// partial) is dropped, and it is made again from the file's own definition.
class DeferredSearchIndexes {
public:
    // Making an index anew reads the whole table, which for a big table and a small insert
    // costs more than keeping it: indexes are deferred only once the rows inserted are at
    // least as many as the rows stored before, and not fewer than this.
    static constexpr std::int64_t kMinRows = 5000;

    // `storedRows` is the number of rows the table held when the transaction began.
    DeferredSearchIndexes(SqliteDatabase& db, std::int64_t storedRows);

    // After inserts, `inserted` rows in all so far: defers the indexes once that pays.
    void inserted(std::int64_t inserted);
    // Before `rows` rows go in at once, none before them: defers the indexes for them all
    // when that pays.
    void willInsert(std::int64_t rows) { inserted(rows); }
    // Makes every deferred index again; before the transaction commits.
    platform::Result restoreAll();

private:
    struct Deferred {
        int column;
        QByteArray sql;  // the file's own CREATE INDEX
    };

    void deferUnneeded();
    platform::Result restore(const Deferred& index);

    SqliteDatabase& db_;
    std::int64_t storedRows_;
    std::vector<Deferred> deferred_;
    bool tried_ = false;
};

}  // namespace corvilo::data
