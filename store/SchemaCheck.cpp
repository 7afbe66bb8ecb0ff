#include "SchemaCheck.h"

#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>
#include <cerrno>

#include "ContactColumns.h"
#include "OwnTriggers.h"
#include "SqliteDatabase.h"
#include "SqliteFailure.h"
#include "SqliteStatement.h"
#include "StoredCount.h"

namespace corvilo::data {

using platform::Result;

namespace {

Result foreign(const QString& what) {
    return Result::failure(
        QStringLiteral("這個檔案的資料表 data 不是 Corvilo 的格式:%1").arg(what));
}

// errno is read at this point, so this has to be called right after the failed step, before
// another call can change it.
Result readFailure(int rc) {
    return Result::failure(sqliteFailureReason(rc, errno));
}

// SQLite's own rule for a declared type's affinity: TEXT when it names CHAR, CLOB or TEXT
// and not INT. Another affinity turns a typed "0912345678" into the number 912345678.
bool hasTextAffinity(const QString& declared) {
    // Case does not count, so `varchar(20)` passes. `CHARINT` fails on INT although it names CHAR,
    // and an empty type fails because it names none of the three.
    const QString type = declared.toUpper();
    if (type.contains(u"INT")) return false;
    return type.contains(u"CHAR") || type.contains(u"CLOB") || type.contains(u"TEXT");
}

Result checkTable(SqliteDatabase& db) {
    SqliteStatement list(db.handle(),
                         "SELECT type, wr FROM pragma_table_list "
                         "WHERE schema = 'main' AND name = 'data' COLLATE NOCASE");
    // A statement that could not be prepared supplies its own code, so the tests below handle both
    // kinds of failure. The other checks do the same.
    const int rc = list.isValid() ? list.step() : list.prepareCode();
    if (rc == SQLITE_DONE) return Result::failure(QStringLiteral("檔案中沒有資料表 data。"));
    if (rc != SQLITE_ROW) return readFailure(rc);
    const QString type = list.columnText(0);
    if (type == u"view") return foreign(QStringLiteral("data 是檢視表(view),不是資料表。"));
    if (type != u"table")
        return foreign(QStringLiteral("data 是 %1 類的資料表,不是一般的資料表。").arg(type));
    // RowPositions orders and finds rows by rowid, which such a table lacks.
    if (list.columnInt64(1) != 0)
        return foreign(QStringLiteral("資料表 data 是 WITHOUT ROWID 資料表。"));
    return Result::success();
}

Result checkColumns(SqliteDatabase& db) {
    // table_xinfo also lists generated columns, which table_info leaves out, so one of them is
    // reported for what it is and not as a missing column.
    SqliteStatement info(db.handle(), "SELECT name, type, hidden FROM pragma_table_xinfo('data')");
    int rc = info.isValid() ? info.step() : info.prepareCode();
    int found = 0;
    // Columns are compared by place. The loop ends after kColumnCount of them, so a table with
    // further columns at its end is accepted.
    for (; rc == SQLITE_ROW && found < kColumnCount; rc = info.step()) {
        const QString name = info.columnText(0);
        const QStringView expected = kColumnNames[static_cast<size_t>(found)];
        if (name.compare(expected, Qt::CaseInsensitive) != 0) {
            return Result::failure(QStringLiteral("資料表 data 的第 %1 個欄位是 %2,應該是 %3。")
                                       .arg(found + 1)
                                       .arg(name, expected.toString()));
        }
        if (info.columnInt64(2) != 0)
            return foreign(QStringLiteral("欄位 %1 是計算欄位,不能寫入。").arg(name));
        if (!hasTextAffinity(info.columnText(1))) {
            const QString declared = info.columnText(1);
            return foreign(
                QStringLiteral("欄位 %1 宣告為 %2,不是 TEXT;存入的文字可能被改成數字。")
                    .arg(name, declared.isEmpty() ? QStringLiteral("(沒有型別)") : declared));
        }
        ++found;
    }
    // After a full match, SQLITE_ROW means that further columns follow and SQLITE_DONE that there
    // are none; both are fine.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return readFailure(rc);
    // `found` is also the index of the first absent name: with 3 columns matched, the fourth name
    // is reported.
    if (found < kColumnCount) {
        return Result::failure(QStringLiteral("資料表 data 缺少欄位 %1。")
                                   .arg(kColumnNames[static_cast<size_t>(found)].toString()));
    }
    return Result::success();
}

// One of our own triggers, exactly as CorviloExchange writes it, with the table it writes to.
bool isOwnTrigger(SqliteDatabase& db, const QString& name, const QString& sql) {
    for (const OwnTrigger& own : kOwnTriggers) {
        // Both texts must match to the letter, so a trigger with a known name but another body
        // counts as foreign.
        if (name != QLatin1StringView(own.name) || sql != QLatin1StringView(own.sql)) continue;
        SqliteStatement table(
            db.handle(), "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (!table.isValid()) return false;
        table.bind(1, QString::fromLatin1(own.table));
        // A write that fires a trigger fails when the trigger's table is gone, so the trigger
        // alone is not enough.
        return table.step() == SQLITE_ROW && table.columnInt64(0) == 1;
    }
    return false;
}

Result checkTriggersAndConflicts(SqliteDatabase& db) {
    SqliteStatement schema(
        db.handle(),
        "SELECT type, name, sql FROM sqlite_master "
        "WHERE tbl_name = 'data' COLLATE NOCASE AND type IN ('table', 'trigger')");
    int rc = schema.isValid() ? schema.step() : schema.prepareCode();
    QStringList triggers;
    bool conflictClause = false;
    // Any whitespace may part the two words, line breaks included, and the word bounds keep
    // `BUTTON CONFLICTS` from matching.
    static const QRegularExpression onConflict(QStringLiteral("\\bON\\s+CONFLICT\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    for (; rc == SQLITE_ROW; rc = schema.step()) {
        if (schema.columnText(0) == u"trigger") {
            if (isOwnTrigger(db, schema.columnText(1), schema.columnText(2))) continue;
            // Collected and not returned at once, so that the message can name each foreign
            // trigger.
            triggers << schema.columnText(1);
        } else if (SchemaCheck::withoutLiterals(schema.columnText(2)).contains(onConflict)) {
            conflictClause = true;
        }
    }
    // A read that broke off may have missed a trigger or the table's definition, so it is reported
    // before either verdict.
    if (rc != SQLITE_DONE) return readFailure(rc);
    if (!triggers.isEmpty()) {
        return foreign(QStringLiteral("資料表 data 帶有觸發程序(trigger)%1,寫入時會另外改動資料。")
                           .arg(triggers.join(QStringLiteral("、"))));
    }
    if (conflictClause) {
        return foreign(
            QStringLiteral("資料表 data 的定義含有衝突處理子句(ON "
                           "CONFLICT),新增或修改時可能刪掉或略過其他資料。"));
    }
    return Result::success();
}

// The table that keeps the count is written with every add and delete: it must be exactly
// the one Corvilo makes, with no trigger that a write to it would fire.
Result checkCountTable(SqliteDatabase& db) {
    // Names are compared without case, as SQLite does, and a view or index of that name is found
    // as well. A file that has no such object yields no rows and passes.
    SqliteStatement objects(db.handle(),
                            "SELECT type, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE "
                            "OR (type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE)");
    objects.bind(1, QString::fromLatin1(StoredCount::kTableName));
    int rc = objects.isValid() ? objects.step() : objects.prepareCode();
    bool foreignTable = false;
    for (; rc == SQLITE_ROW; rc = objects.step()) {
        // A trigger on the table fails the type test, even when the table itself matches.
        if (objects.columnText(0) != u"table" ||
            objects.columnText(1) != QLatin1StringView(StoredCount::kTableSql)) {
            foreignTable = true;
        }
    }
    if (rc != SQLITE_DONE) return readFailure(rc);
    if (!foreignTable) return Result::success();
    return Result::failure(
        QStringLiteral("這個檔案的資料表 %1 不是 Corvilo 的格式,Corvilo 每次存檔都會寫入它。")
            .arg(QString::fromLatin1(StoredCount::kTableName)));
}

Result checkWholeFile(SqliteDatabase& db) {
    SqliteStatement check(db.handle(), "PRAGMA quick_check");
    int rc = check.isValid() ? check.step() : check.prepareCode();
    QStringList problems;
    for (; rc == SQLITE_ROW; rc = check.step()) {
        // Three problems are enough for the message, but the loop runs on so that a later read
        // error still shows in rc.
        if (check.columnText(0) != u"ok" && problems.size() < 3) problems << check.columnText(0);
    }
    if (rc != SQLITE_DONE) return readFailure(rc);
    if (problems.isEmpty()) return Result::success();
    return Result::failure(
        QStringLiteral("資料庫已損毀(%1)。").arg(problems.join(QStringLiteral("; "))));
}

// Where the quoted text that opens at `from` ends, just past its closing quote (or the end
// of `sql`). A doubled quote inside stands for one; "[" names end at the first "]".
qsizetype endOfQuoted(const QString& sql, qsizetype from) {
    const QChar open = sql.at(from);
    const QChar close = open == u'[' ? QChar(u']') : open;
    qsizetype end = from + 1;
    while (end < sql.size()) {
        if (sql.at(end) != close) {
            ++end;
        } else if (close != u']' && end + 1 < sql.size() && sql.at(end + 1) == close) {
            // A doubled quote is stepped over as a pair: in 'it''s' the scan passes the two in the
            // middle, stops at the last one and returns 7.
            end += 2;
        } else {
            break;
        }
    }
    // Text that is never closed gives size() + 1, so a caller has to check the bound itself, as
    // withoutLiterals() does.
    return end + 1;
}

// Where the comment or quoted text that starts at `at` ends; -1 when none starts there.
qsizetype endOfCommentOrLiteral(const QString& sql, qsizetype at) {
    const QChar c = sql.at(at);
    const QChar next = at + 1 < sql.size() ? sql.at(at + 1) : QChar();
    if (c == u'-' && next == u'-') {
        const qsizetype end = sql.indexOf(u'\n', at);
        return end < 0 ? sql.size() : end;
    }
    if (c == u'/' && next == u'*') {
        // The search begins after both opening characters, so that the opening star can't also
        // count as part of the closing mark.
        const qsizetype end = sql.indexOf(QStringLiteral("*/"), at + 2);
        return end < 0 ? sql.size() : end + 2;
    }
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') return endOfQuoted(sql, at);
    return -1;
}

}  // namespace

Result SchemaCheck::run(SqliteDatabase& db, bool thorough) {
    if (thorough) {
        // Comes first, so that a damaged file is reported as damaged and not as one with an odd
        // schema.
        if (Result whole = checkWholeFile(db); !whole) return whole;
    }
    // Has to precede the column check: with no table `data` the column list would be empty, and
    // the message would name a missing column.
    if (Result table = checkTable(db); !table) return table;
    if (Result columns = checkColumns(db); !columns) return columns;
    if (Result count = checkCountTable(db); !count) return count;
    return checkTriggersAndConflicts(db);
}

// Text is replaced by as many spaces, so the words around it stay apart: ON and CONFLICT with a
// comment between them still match, while a default value of 'ON CONFLICT' does not.
QString SchemaCheck::withoutLiterals(const QString& sql) {
    QString words = sql;
    qsizetype i = 0;
    while (i < words.size()) {
        const qsizetype end = endOfCommentOrLiteral(words, i);
        if (end < 0) {
            ++i;
            continue;
        }
        for (qsizetype k = i; k < end && k < words.size(); ++k) words[k] = u' ';
        i = end;
    }
    return words;
}

}  // namespace corvilo::data
