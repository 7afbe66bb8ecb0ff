#pragma once

#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;

// SAVEPOINT … RELEASE: changes made while it is active are kept by release() and undone
// by rollback() or when it goes out of scope unreleased. Savepoints nest, inside or outside
// a transaction (outside one, the outermost savepoint is the transaction).
class Savepoint {
public:
    explicit Savepoint(SqliteDatabase& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    platform::Result begin();
    // Keeps the changes made since begin().
    platform::Result release();
    // Undoes the changes made since begin() and ends the savepoint.
    void rollback();
    bool isActive() const { return active_; }

private:
    SqliteDatabase& db_;
    bool active_ = false;
};

}  // namespace corvilo::data
