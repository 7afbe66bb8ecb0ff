#pragma once

#include <cstdint>
#include <optional>

#include "FileStamp.h"
#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;

// The number of contacts, kept in the file's table `corvilo_count` so that opening a large
// file needs no count of its rows. Every add and delete made through the contact store
// writes it in the same transaction (the first one makes the table), with the change
// counter and the schema cookie the file will have once that transaction is committed. Any other
// write to the file (another program, the sqlite3 shell, VACUUM) moves the counter or the cookie
// without writing the table, so a stored count is trusted only while both still match the file's
// header.
class StoredCount {
public:
    static constexpr const char* kTableName = "corvilo_count";
    // The table exactly as made; the schema check accepts no other table of this name.
    static constexpr const char* kTableSql =
        "CREATE TABLE corvilo_count (id INTEGER PRIMARY KEY CHECK (id = 1), "
        "rows INTEGER NOT NULL, change_counter INTEGER NOT NULL, "
        "schema_cookie INTEGER NOT NULL)";

    explicit StoredCount(SqliteDatabase& db) : db_(db) {}

    // Under a read lock the caller holds: the stored count if it describes the file as it
    // stands, else nothing.
    std::optional<std::int64_t> read() const;
    // Under the same read lock: the caller counted `rows`, for the next write to store.
    void remember(std::int64_t rows);
    void forget() { known_.reset(); }
    // Inside a write transaction, after the store added (delta > 0) or removed rows: stores
    // the new count when the count before is known. A failure means the whole write must
    // fail, or the table would commit a count that is wrong.
    platform::Result recordChange(std::int64_t delta);

private:
    struct Known {
        std::int64_t rows = 0;
        FileStamp stamp;
    };
    enum class Row { Found, None, NoTable, Unreadable };

    // Makes the table, inside the write that first keeps a count; an SQLite result code.
    int createTable();
    Row readRow(Known& row) const;
    // Whether the read transaction is this connection's own write, whose changes are not
    // in the file's header yet.
    bool writing() const;
    platform::Result write(const Known& row);
    platform::Result clear();

    SqliteDatabase& db_;
    std::optional<Known> known_;  // a count made under a read lock, and the file's stamp then
};

}  // namespace corvilo::data
