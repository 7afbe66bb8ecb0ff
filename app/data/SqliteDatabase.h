#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "FileStamp.h"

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
    QString lastError() const;
    // Whether a transaction is open on this connection (SQLite is not in autocommit mode).
    bool inTransaction() const;
    std::int64_t lastInsertRowId() const;

    // The header of the file as it lies on disk, read through SQLite's own descriptor:
    // opening and closing another one would drop the locks SQLite holds on the file.
    std::optional<FileStamp> readFileStamp() const;
    // The header as the current write transaction found it, set by WriteTransaction.
    const std::optional<FileStamp>& writeStartStamp() const { return writeStartStamp_; }
    void setWriteStartStamp(const std::optional<FileStamp>& stamp) { writeStartStamp_ = stamp; }

private:
    sqlite3* db_ = nullptr;
    std::optional<FileStamp> writeStartStamp_;
};

}  // namespace corvilo::data
