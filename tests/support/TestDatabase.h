#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// Builds data files for tests with SQLite directly, bypassing the code under test.
namespace corvilo::test::TestDatabase {

using Row = std::array<QString, 9>;

// A data file with the shipped schema and these rows, in order.
void create(const QString& path, const std::vector<Row>& rows = {});
// A row whose nine values are "<prefix>-0" .. "<prefix>-8", with CNAME = prefix.
Row row(const QString& name);
// Rows named "r1" .. "rN".
std::vector<Row> numbered(int count);
// Runs SQL on a file with a connection of its own (another program, as it were).
void exec(const QString& path, const QString& sql);
// The number of rows in `data`, read with a connection of its own.
long long countRows(const QString& path);
// The first column of the first row of a query, as text.
QString queryText(const QString& path, const QString& sql);
// Makes a file refuse writes: no write permission and, for root (whom permissions do not
// stop), the immutable attribute. False when writes could not be stopped on this system.
bool makeReadOnly(const QString& path);
void makeWritable(const QString& path);
// SHA-256 of a file's bytes, for "the file is unchanged".
QByteArray fileHash(const QString& path);
// The files below a folder, hidden ones too, as paths relative to it.
QStringList filesBelow(const QString& folder);
// The shipped schema's text.
QString schema();

}  // namespace corvilo::test::TestDatabase
