/*
 * Makes, changes and inspects SQLite data files for tests. Each call that runs SQL opens a
 * connection of its own and closes it before returning, so it acts on a file as another program
 * would, even while a store has it open. A file that cannot be opened or a statement that fails in
 * `execOrFail` ends the whole test program through qFatal, so callers get no error to check.
 */
#include "TestDatabase.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace corvilo::test::TestDatabase {

namespace {

// The caller owns the connection and must close it. A missing file is created empty, not reported.
sqlite3* openOrFail(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        qFatal("cannot open test database %s", qPrintable(path));
    }
    return db;
}

// Runs every statement in `sql`, separated by semicolons; rows they return are dropped.
void execOrFail(sqlite3* db, const QByteArray& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        qFatal("test SQL failed: %s: %s", error ? error : "?", sql.left(200).constData());
    }
}

}  // namespace

QString schema() {
    QFile file(QStringLiteral(CORVILO_SCHEMA_FILE));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read the schema");
    return QString::fromUtf8(file.readAll());
}

void create(const QString& path, const std::vector<Row>& rows) {
    QFile::remove(path);
    sqlite3* db = openOrFail(path);
    execOrFail(db, schema().toUtf8());
    // One transaction for all rows; otherwise each insert would commit, and sync to disk, by
    // itself.
    execOrFail(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO data (CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        -1, &insert, nullptr);
    for (const Row& values : rows) {
        for (int i = 0; i < 9; ++i) {
            const QByteArray utf8 = values[static_cast<size_t>(i)].toUtf8();
            // A null QString becomes SQL NULL, while an empty one is stored as empty text.
            if (values[static_cast<size_t>(i)].isNull()) {
                sqlite3_bind_null(insert, i + 1);
            } else {
                // SQLITE_TRANSIENT makes SQLite copy the bytes, as `utf8` is gone before the
                // statement is stepped.
                sqlite3_bind_text(insert, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE) qFatal("test insert failed");
        sqlite3_reset(insert);
    }
    // An unfinalized statement would keep sqlite3_close from closing the connection.
    sqlite3_finalize(insert);
    execOrFail(db, "COMMIT");
    sqlite3_close(db);
}

// "r1" gives "r1", "r1-1", "r1-2" and so on to "r1-8", so every column can be told apart.
Row row(const QString& name) {
    Row values;
    for (int i = 0; i < 9; ++i) values[static_cast<size_t>(i)] = name + u'-' + QString::number(i);
    values[0] = name;
    return values;
}

std::vector<Row> numbered(int count) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(row(QStringLiteral("r%1").arg(i)));
    return rows;
}

void exec(const QString& path, const QString& sql) {
    sqlite3* db = openOrFail(path);
    execOrFail(db, sql.toUtf8());
    sqlite3_close(db);
}

// Gives -1 when the count cannot be read, which no real count equals.
long long countRows(const QString& path) {
    sqlite3* db = openOrFail(path);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM data", -1, &count, nullptr);
    long long rows = -1;
    if (sqlite3_step(count) == SQLITE_ROW) rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

// The first column of the first row as text, numbers included; a null string when there is no row.
QString queryText(const QString& path, const QString& sql) {
    sqlite3* db = openOrFail(path);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &query, nullptr);
    QString text;
    if (query && sqlite3_step(query) == SQLITE_ROW) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return text;
}

bool makeReadOnly(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Permission bits do not stop root, so a file that still opens for writing is made immutable
    // too. The result tells whether writing is really refused.
    if (QFile(path).open(QIODevice::ReadWrite)) {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    }
    return !QFile(path).open(QIODevice::ReadWrite);
}

void makeWritable(const QString& path) {
    // The immutable flag goes first, as permissions cannot be changed while it is set.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Paths are relative to `folder` and in no set order; empty folders do not show.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
    return found;
}

}  // namespace corvilo::test::TestDatabase
