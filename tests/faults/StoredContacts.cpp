/*
 * Reads a phone book file straight through SQLite, first running an integrity check and then
 * walking the data table in rowid order. ContactValues::wholeContact judges each row, which lands
 * under its tag and generation or among the broken rows. Failures are not raised but show in the
 * result, through readable and integrity.
 */
#include "StoredContacts.h"

#include <sqlite3.h>

#include "ContactValues.h"

using namespace corvilo::test;

namespace corvilo::test {

namespace {

QString text(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // A NULL column becomes a null QString; the byte count keeps text that follows an embedded
    // U+0000.
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column)) : QString();
}

}  // namespace

StoredContacts StoredContacts::read(const QString& path) {
    StoredContacts stored;
    sqlite3* db = nullptr;
    // Read-write, as the program opens it, so that a hot journal is rolled back.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return stored;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
        QStringList lines;
        while (sqlite3_step(check) == SQLITE_ROW) lines += text(check, 0);
        stored.integrity = lines.join(u'\n');
    }
    sqlite3_finalize(check);

    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK FROM data "
            "ORDER BY rowid",
            -1, &rows, nullptr) == SQLITE_OK) {
        stored.readable = true;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            QStringList values;
            for (int column = 0; column < 9; ++column) values += text(rows, column);
            const auto whole = ContactValues::wholeContact(values);
            if (!whole) {
                stored.brokenRows += values.at(0).left(60);
                continue;
            }
            if (stored.generationOf.contains(whole->tag)) ++stored.duplicates;
            // A repeated tag keeps the generation of its last row, while tagsInOrder lists it each
            // time.
            stored.generationOf.insert(whole->tag, whole->generation);
            stored.tagsInOrder += whole->tag;
        }
        // Any end but SQLITE_DONE means the walk broke off early; rows gathered so far stay in the
        // result.
        if (rc != SQLITE_DONE) stored.readable = false;
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return stored;
}

}  // namespace corvilo::test
