/*
 * Owns one SQLite connection and keeps the facts about its current write transaction. A successful
 * open leaves a handle that reports extended result codes and waits for locks, and the other
 * methods work on that handle. When a write begins, the file header, the change total and a new
 * serial are recorded together, so that code running before the commit can tell what this
 * transaction changed.
 */
#include "SqliteDatabase.h"

#include <sqlite3.h>

#include <QFile>
#include <array>
#include <cerrno>

#include "SqliteFailure.h"
#include "SqliteStatement.h"

namespace corvilo::data {

namespace {

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 2000;

}  // namespace

SqliteDatabase::~SqliteDatabase() {
    close();
}

int SqliteDatabase::open(const QString& nativePath) {
    close();
    // The file system's own bytes for the name, as every other file operation uses.
    const QByteArray path = QFile::encodeName(nativePath);
    int rc = sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN) {
        // SQLite usually hands back a handle even when opening fails, so it is closed before the
        // second attempt overwrites the pointer.
        sqlite3_close(db_);
        db_ = nullptr;
        rc = sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    }
    if (rc != SQLITE_OK) {
        close();
        return rc;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another instance may hold a write lock for a moment; wait rather than fail.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return rc;
}

// With statements still unfinalized, close_v2 puts off the real closing until the last one is
// finalized. The write serial is kept, so a reopened connection does not repeat an earlier number.
void SqliteDatabase::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    endWrite();
}

bool SqliteDatabase::isReadOnly() const {
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

int SqliteDatabase::exec(const char* sql) {
    return db_ ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

// Only the first row is read. A query without rows gives the fallback and the code SQLITE_DONE, so
// SQLITE_OK means a value was really read.
long long SqliteDatabase::queryInt64(const char* sql, long long fallback, int* code) {
    SqliteStatement statement(db_, sql);
    int rc = statement.isValid() ? statement.step() : statement.prepareCode();
    long long value = fallback;
    if (rc == SQLITE_ROW) {
        value = statement.columnInt64(0);
        rc = SQLITE_OK;
    }
    if (code) *code = rc;
    return value;
}

long long SqliteDatabase::queryInt64WithoutWaiting(const char* sql, long long fallback, int* code) {
    sqlite3_busy_timeout(db_, 0);
    const long long value = queryInt64(sql, fallback, code);
    // The timeout belongs to the connection, so later statements would also stop waiting if it
    // were not restored.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return value;
}

QString SqliteDatabase::lastError() const {
    // In the program's own words, never SQLite's English.
    return db_ ? sqliteFailureReason(sqlite3_extended_errcode(db_), errno) : QString();
}

bool SqliteDatabase::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

std::int64_t SqliteDatabase::lastInsertRowId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

std::int64_t SqliteDatabase::totalChanges() const {
    return db_ ? sqlite3_total_changes64(db_) : 0;
}

void SqliteDatabase::beginWrite() {
    writeStart_.stamp = readFileStamp();
    writeStart_.changesBefore = totalChanges();
    ++writeStart_.serial;
}

std::optional<FileStamp> SqliteDatabase::readFileStamp() const {
    if (!db_) return std::nullopt;
    sqlite3_file* file = nullptr;
    // An SQLite file object without methods is not open, so there is nothing to read.
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods) {
        return std::nullopt;
    }
    // 44 bytes reach just past the last field used, at 40 to 43. A shorter file gives a short-read
    // error and so no stamp.
    std::array<unsigned char, 44> header{};
    if (file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK)
        return std::nullopt;
    // Bytes 00 00 01 02 give 258. The casts keep a high first byte from being shifted into the
    // sign of an int.
    const auto bigEndian = [&header](std::size_t at) {
        return static_cast<std::uint32_t>(header[at]) << 24U |
               static_cast<std::uint32_t>(header[at + 1]) << 16U |
               static_cast<std::uint32_t>(header[at + 2]) << 8U | header[at + 3];
    };
    // Bytes 18 and 19, the read and write versions: 1 in rollback-journal mode, 2 in WAL.
    return FileStamp{bigEndian(24), bigEndian(40), header[18] == 1 && header[19] == 1};
}

}  // namespace corvilo::data
