#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvilo::data {

// A prepared statement that finalizes itself. Texts are bound and read as UTF-8.
class SqliteStatement {
public:
    // SQLITE_MISUSE, so that this header needs no <sqlite3.h>; the source file checks it.
    static constexpr int kMisuseCode = 21;

    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, const char* sql);
    SqliteStatement(sqlite3* db, const QByteArray& sql) : SqliteStatement(db, sql.constData()) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;

    bool isValid() const { return stmt_ != nullptr; }
    int prepareCode() const { return prepareCode_; }

    // Resets the statement and clears its bindings, ready for another run.
    void reset();
    void bind(int index, std::int64_t value);
    // A null QString binds SQL NULL. The text is converted into memory the statement keeps
    // for that parameter and reuses, and SQLite reads it from there without a copy of its own.
    void bind(int index, const QString& text);

    // The bytes as a BLOB, copied by SQLite.
    void bindBlob(int index, const QByteArray& bytes);
    // One step: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    std::int64_t columnInt64(int column) const;
    // SQL NULL gives a null QString. Bytes that are not valid UTF-8 are shown with the
    // replacement character; the stored value is untouched.
    QString columnText(int column) const;
    // The bytes of a BLOB (or a text) as stored; empty for NULL.
    QByteArray columnBlob(int column) const;
    // The same text decoded into `text`, reusing its memory when no other copy shares it.
    void readText(int column, QString& text) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareCode_ = kMisuseCode;
    std::vector<QByteArray> texts_;  // the UTF-8 of each bound text, by parameter index
    QByteArray spare_;               // memory for the next text bound
};

}  // namespace corvilo::data
