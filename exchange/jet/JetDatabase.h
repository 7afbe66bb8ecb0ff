#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "Result.h"

struct S_MdbTableDef;  // libmdb's table definition

namespace corvilo::exchange {

// An Access database (.mdb, Jet 3 and 4; .accdb, ACE) read with mdbtools' libmdb: its
// tables, their columns and their rows as text. Jet 4 and ACE keep text in UTF-16; Jet 3
// in a Windows code page, which the caller names (CP950 for Traditional Chinese Windows).
// What libmdb prints about a file it cannot read is kept off the terminal and told in the
// failure's message instead.
class JetDatabase {
public:
    ~JetDatabase();
    JetDatabase(const JetDatabase&) = delete;
    JetDatabase& operator=(const JetDatabase&) = delete;

    static constexpr const char* kDefaultCodePage = "CP950";

    // Nothing, and the reason in `*error`, when the file is not an Access database or its
    // table list cannot be read.
    static std::unique_ptr<JetDatabase> open(const QString& path, const QString& codePage,
                                             QString* error);

    // The user's tables (not the system tables), in the file's order.
    QStringList tables() const;

    // The columns of `table`; a failure when there is no such table.
    platform::Result columns(const QString& table, QStringList* names) const;
    // The number of rows the table says it has.
    qint64 rowCount(const QString& table) const;

    // Every row of `table` as texts in column order (dates as yyyy-mm-dd); `onRow`
    // returns false to stop.
    platform::Result readRows(const QString& table,
                              const std::function<bool(const QStringList&)>& onRow) const;

private:
    struct Handle;
    explicit JetDatabase(std::unique_ptr<Handle> handle);
    static QString refusal(const QString& path);
    platform::Result missingTable(const QString& table, const QByteArray& printed,
                                  bool tooManyColumns = false) const;
    QString readDates(::S_MdbTableDef* table, QStringList& row) const;
    std::unique_ptr<Handle> handle_;
};

}  // namespace corvilo::exchange
