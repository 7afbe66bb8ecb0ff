#pragma once

// What a test sees of the search indexes of a data file: the indexes a connection drops
// while it works, and the indexes, integrity and search plans of the file afterwards.
#include <sqlite3.h>

#include <QFile>
#include <QStringList>

#include "ContactStore.h"
#include "SqliteDatabase.h"

namespace corvilo::test {

// The indexes the connection was asked to drop, seen by SQLite's authorizer as each DROP
// INDEX is prepared.
class DroppedIndexes {
public:
    explicit DroppedIndexes(data::ContactStore& store) : store_(store) {
        sqlite3_set_authorizer(store_.database().handle(), &DroppedIndexes::authorize, this);
    }
    ~DroppedIndexes() {
        // The store may have closed its connection already.
        if (sqlite3* db = store_.database().handle()) sqlite3_set_authorizer(db, nullptr, nullptr);
    }
    DroppedIndexes(const DroppedIndexes&) = delete;
    DroppedIndexes& operator=(const DroppedIndexes&) = delete;

    QStringList names() const {
        QStringList sorted = names_;
        sorted.sort();
        return sorted;
    }

private:
    static int authorize(void* self, int action, const char* name, const char*, const char*,
                         const char*) {
        if (action == SQLITE_DROP_INDEX)
            static_cast<DroppedIndexes*>(self)->names_ << QString::fromUtf8(name);
        return SQLITE_OK;
    }

    data::ContactStore& store_;
    QStringList names_;
};

// The indexes on `data` and the integrity check, read with a connection of its own.
struct FileIndexes {
    QStringList names;
    QString integrity;
    // The index each search by one of the indexed columns seeks in, from its query plan.
    QStringList searchPlans;

    // Empty when the file has its five search indexes, is sound, and each search by an
    // indexed column seeks in its index; else what is not so.
    QString problem() const {
        const QStringList expected{QStringLiteral("data_cname"), QStringLiteral("data_email"),
                                   QStringLiteral("data_ename"), QStringLiteral("data_icq"),
                                   QStringLiteral("data_tp")};
        if (names != expected) return QStringLiteral("indexes: ") + names.join(u',');
        if (integrity != u"ok") return QStringLiteral("integrity: ") + integrity;
        // In the order of searchPlans.
        const QStringList planned{QStringLiteral("data_cname"), QStringLiteral("data_ename"),
                                  QStringLiteral("data_tp"), QStringLiteral("data_email"),
                                  QStringLiteral("data_icq")};
        for (qsizetype i = 0; i < planned.size(); ++i) {
            if (!searchPlans.value(i).contains(QStringLiteral("INDEX ") + planned[i]))
                return QStringLiteral("plan: ") + searchPlans.value(i);
        }
        return {};
    }

    static FileIndexes of(const QString& path) {
        FileIndexes found;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK) {
            qFatal("cannot open %s", qPrintable(path));
        }
        const auto texts = [db](const QByteArray& sql, int column) {
            QStringList rows;
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
            while (statement && sqlite3_step(statement) == SQLITE_ROW) {
                rows << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
            }
            sqlite3_finalize(statement);
            return rows;
        };
        found.names = texts(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'data' "
            "ORDER BY name",
            0);
        found.integrity = texts("PRAGMA integrity_check", 0).join(u'\n');
        for (const char* column : {"CNAME", "ENAME", "TP", "EMAIL", "ICQ"}) {
            found.searchPlans << texts(QByteArray(
                                           "EXPLAIN QUERY PLAN SELECT rowid FROM data WHERE ") +
                                           column + " = 'x' COLLATE NOCASE ORDER BY rowid",
                                       3)
                                     .join(u';');
        }
        sqlite3_close(db);
        return found;
    }
};

// Opens `path` as another program would have it open during a write: with a search
// statement prepared (and run) before, which SQLite must prepare again after a change of
// the schema. False when it cannot.
inline bool openAsAnotherProgram(data::ContactStore& other, const QString& path) {
    std::optional<data::RowId> found;
    return other.open(path) &&
           other.findNearest(data::kTp, QStringLiteral("(02)2700-7"),
                             data::SearchDirection::Forward, 1, found) &&
           !found;
}

// Empty when a search by each indexed column of `contact`, in capitals, finds it in
// `store` (or, when not `stored`, finds nothing); else which search did not.
inline QString searchProblem(const data::ContactStore& store, const data::ContactRecord& contact,
                             bool stored) {
    for (const int column : {data::kCName, data::kEName, data::kTp, data::kEmail, data::kIcq}) {
        std::optional<data::RowId> found;
        const QString value = contact[column].toUpper();
        if (!store.findNearest(column, value, data::SearchDirection::Forward, 1, found))
            return QStringLiteral("search by %1 failed").arg(value);
        if (found.has_value() != stored) return QStringLiteral("search by %1").arg(value);
        if (found && store.read(*found)->values != contact.values)
            return QStringLiteral("search by %1 found another").arg(value);
    }
    return {};
}

}  // namespace corvilo::test
