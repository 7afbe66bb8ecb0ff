#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "FileStamp.h"
#include "Result.h"

struct sqlite3;

namespace corvilo::data {

// An open SQLite connection that closes itself. Opening never creates a file: a missing
// data file is an error, not a new empty database.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens read-write, or read-only when the file cannot be written. Returns an SQLite
    // result code.
    int open(const QString& nativePath);
    void close();

    sqlite3* handle() const { return db_; }
    bool isOpen() const { return db_ != nullptr; }
    bool isReadOnly() const;

    // Runs statements without results; returns an SQLite result code.
    int exec(const char* sql);
    // A single integer result of a query, or `fallback` when it fails.
    long long queryInt64(const char* sql, long long fallback, int* code = nullptr);
    // The same without waiting for another connection's lock: SQLITE_BUSY at once.
    long long queryInt64WithoutWaiting(const char* sql, long long fallback, int* code);
    QString lastError() const;
    // Whether a transaction is open on this connection (SQLite is not in autocommit mode).
    bool inTransaction() const;
    std::int64_t lastInsertRowId() const;

    // The header of the file as it lies on disk, read through SQLite's own descriptor:
    // opening and closing another one would drop the locks SQLite holds on the file.
    std::optional<FileStamp> readFileStamp() const;
    // Rows changed by INSERT, UPDATE and DELETE on this connection since it opened.
    std::int64_t totalChanges() const;

    // The write transaction in progress, as WriteTransaction began it: the header as it
    // found it, the changes made before it, and a number no earlier transaction of this
    // connection had.
    struct WriteStart {
        std::optional<FileStamp> stamp;
        std::int64_t changesBefore = 0;
        std::uint64_t serial = 0;
    };
    const WriteStart& writeStart() const { return writeStart_; }
    const std::optional<FileStamp>& writeStartStamp() const { return writeStart_.stamp; }
    // Set by WriteTransaction once BEGIN IMMEDIATE holds the write lock, cleared when it ends.
    void beginWrite();
    void endWrite() { writeStart_.stamp.reset(); }

    // Runs in every write transaction on this connection right before its COMMIT, whoever
    // began it: the contact store keeps its count in step with writes to tables that are not
    // its own. A failure keeps the transaction from committing.
    void setBeforeCommit(std::function<platform::Result()> check) {
        beforeCommit_ = std::move(check);
    }
    platform::Result beforeCommit() const {
        return beforeCommit_ ? beforeCommit_() : platform::Result::success();
    }

private:
    sqlite3* db_ = nullptr;
    WriteStart writeStart_;
    std::function<platform::Result()> beforeCommit_;
};

}  // namespace corvilo::data
