#pragma once

#include <cstdint>
#include <optional>

#include "FileStamp.h"
#include "Result.h"
#include "SqliteStatement.h"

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
    // Drops what is known and the prepared statements, before the connection closes.
    void forget();
    // Inside a write transaction, after the store added (delta > 0) or removed rows: stores
    // the new count when the count before is known. A failure means the whole write must
    // fail, or the table would commit a count that is wrong.
    platform::Result recordChange(std::int64_t delta);
    // Right before any write transaction on the connection commits: when it changed the file
    // since the count was last stored (a table of the sync's, say), the count is stored again
    // with the change counter this commit gives the file. Otherwise that commit would leave
    // it stale, and the next open would count every row.
    platform::Result keepForCommit();

private:
    struct Known {
        std::int64_t rows = 0;
        FileStamp stamp;
        bool operator==(const Known&) const = default;
    };
    enum class Row { Found, None, NoTable, Unreadable };
    // Where this connection's write transaction stands: up to which change and schema cookie
    // its count is settled, and the row it wrote last, if any.
    struct Settled {
        std::uint64_t serial = 0;  // the transaction's, see SqliteDatabase::WriteStart
        std::int64_t changes = 0;
        std::uint32_t schemaCookie = 0;
        std::optional<Known> written;
    };

    // Makes the table, inside the write that first keeps a count; an SQLite result code.
    int createTable();
    Row readRow(Known& row) const;
    // The count before this change, in a write that found the file at `start` and whose
    // commit gives it `after`, with `row` the stored one if any; nothing when not known.
    std::optional<std::int64_t> countBefore(const Known* row, const FileStamp& start,
                                            const FileStamp& after) const;
    // The schema cookie inside the current transaction, a schema change in it included.
    std::uint32_t schemaCookie();
    // Whether the read transaction is this connection's own write, whose changes are not
    // in the file's header yet.
    bool writing() const;
    platform::Result write(const Known& row);
    platform::Result clear();
    // The count is as it should be for the changes made so far in this transaction.
    void settle(std::uint32_t schemaCookie, std::optional<Known> written);

    SqliteDatabase& db_;
    std::optional<Known> known_;  // a count made under a read lock, and the file's stamp then
    std::optional<Settled> settled_;
    // Prepared once and kept: a save runs each of them. SQLite prepares one again by itself
    // after a schema change; the row's statements wait until the table exists.
    mutable SqliteStatement selectRow_;
    SqliteStatement schemaVersion_;
    SqliteStatement insertRow_;
};

}  // namespace corvilo::data
