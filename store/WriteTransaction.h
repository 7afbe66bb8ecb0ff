#pragma once

#include <optional>

#include "Result.h"
#include "Savepoint.h"

namespace corvilo::data {

class SqliteDatabase;

// BEGIN IMMEDIATE … COMMIT, rolled back when it goes out of scope uncommitted. Begun while
// a transaction is already open on the connection, it joins that one: its changes are then
// kept in a savepoint, undone alone when this scope fails, and stored when the outer
// transaction commits. So a caller can group many writes, and writes to tables of its own,
// into one transaction. Whoever begins it, the connection's check before a commit runs in it
// (see SqliteDatabase::setBeforeCommit), so that a write to tables of another part of the
// program still leaves the contact store's kept count true.
class WriteTransaction {
public:
    explicit WriteTransaction(SqliteDatabase& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Waits for another writer as the connection's busy timeout allows.
    platform::Result begin();
    platform::Result commit();
    void rollback();
    bool isActive() const { return owned_ || joined_.has_value(); }
    bool joinedOuter() const { return joined_.has_value(); }

private:
    SqliteDatabase& db_;
    bool owned_ = false;
    std::optional<Savepoint> joined_;
};

}  // namespace corvilo::data
