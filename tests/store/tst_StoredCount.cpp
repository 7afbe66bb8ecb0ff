#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "ContactStore.h"
#include "SqliteDatabase.h"
#include "TestDatabase.h"
#include "WriteTransaction.h"

using namespace corvilo::test;
using namespace Qt::StringLiterals;
using corvilo::data::ContactRecord;
using corvilo::data::ContactStore;
using corvilo::data::RowId;
using corvilo::data::WriteTransaction;

namespace {

ContactRecord contact(const QString& name) {
    ContactRecord record;
    record[corvilo::data::kCName] = name;
    return record;
}

// The statements a connection runs while this lives, as their text was prepared.
class StatementLog {
public:
    explicit StatementLog(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::note, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    bool countedRows() const { return ran_.contains(QStringLiteral("SELECT count(*) FROM data")); }

private:
    static int note(unsigned /*event*/, void* self, void* statement, void* /*text*/) {
        static_cast<StatementLog*>(self)->ran_.append(
            QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
        return 0;
    }

    sqlite3* db_;
    QStringList ran_;
};

// Runs each SQL text in a write transaction of its own on the store's connection, as a
// part of the program with tables of its own in the file does.
void writeOwnTables(ContactStore& store, const QStringList& transactions) {
    for (const QString& sql : transactions) {
        WriteTransaction transaction(store.database());
        QVERIFY(transaction.begin());
        QCOMPARE(store.database().exec(sql.toUtf8().constData()), SQLITE_OK);
        QVERIFY(transaction.commit());
    }
}

}  // namespace

// The count the file keeps for a quick open: trusted after our own writes, never after
// anyone else's, and never wrong.
class tst_StoredCount : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;

    // A file of `rows` rows whose count our own write has stored.
    void createCounted(ContactStore& store, int rows) {
        TestDatabase::create(path_, TestDatabase::numbered(rows - 1));
        const QByteArray made = TestDatabase::fileHash(path_);
        QVERIFY(store.open(path_));
        QCOMPARE(store.storedCount(), std::nullopt);  // made by another program
        QCOMPARE(store.count(), rows - 1);
        QCOMPARE(TestDatabase::fileHash(path_), made);  // opening and counting write nothing
        QVERIFY(store.insert(contact(u"ours"_s)));
        QCOMPARE(store.storedCount(), rows);
    }

    // What the store says agrees with a count by another connection.
    void checkExact(ContactStore& store) {
        const long long counted = TestDatabase::countRows(path_);
        QCOMPARE(store.count(), counted);
        QCOMPARE(store.storedCount().value_or(counted), counted);
    }

    // A fresh open of the file gives the right count, without counting the rows unless
    // told to.
    void checkOpensWithoutCounting(bool counts = false) {
        ContactStore fresh;
        QVERIFY(fresh.open(path_));
        const StatementLog log(fresh.database().handle());
        QCOMPARE(fresh.count(), TestDatabase::countRows(path_));
        QCOMPARE(log.countedRows(), counts);
    }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"data.mdb"_s); }

    void ownWritesKeepItAcrossOpens() {
        ContactStore store;
        createCounted(store, 10);
        store.close();
        QVERIFY(store.open(path_));
        QCOMPARE(store.storedCount(), 10);
        RowId rowid = 0;
        QVERIFY(store.insert(contact(u"a"_s), &rowid));
        QVERIFY(store.remove(rowid, contact(u"a"_s)));
        QVERIFY(store.remove(rowid, contact(u"a"_s)));  // gone already: nothing to count
        const std::vector<ContactRecord> many{contact(u"b"_s), contact(u"c"_s), contact(u"d"_s)};
        std::vector<RowId> rowids;
        QVERIFY(store.insertMany(many, &rowids));
        QCOMPARE(store.storedCount(), 13);
        // An edit keeps it too, so that the add after it still knows the count.
        QVERIFY(store.update(rowids.front(), contact(u"b"_s), contact(u"B"_s)));
        QCOMPARE(store.storedCount(), 13);
        QVERIFY(store.insert(contact(u"e"_s)));
        QVERIFY(store.remove(rowids.front(), contact(u"B"_s)));
        QCOMPARE(store.storedCount(), 13);
        store.close();
        QVERIFY(store.open(path_));
        QCOMPARE(store.storedCount(), 13);
        checkExact(store);
    }

    // Several writes grouped in one transaction of the caller: each counts from the one
    // before, and a rolled back group leaves the count as it was.
    void writesInOneTransaction() {
        ContactStore store;
        createCounted(store, 5);
        {
            WriteTransaction group(store.database());
            QVERIFY(group.begin());
            RowId rowid = 0;
            QVERIFY(store.insert(contact(u"x"_s), &rowid));
            QVERIFY(store.insert(contact(u"y"_s)));
            QVERIFY(store.insert(contact(u"z"_s)));
            QVERIFY(store.remove(rowid, contact(u"x"_s)));
            QVERIFY(group.commit());
        }
        QCOMPARE(store.storedCount(), 7);
        {
            WriteTransaction undone(store.database());
            QVERIFY(undone.begin());
            QVERIFY(store.insert(contact(u"z"_s)));
            QVERIFY(store.insert(contact(u"w"_s)));
            undone.rollback();
        }
        QCOMPARE(store.storedCount(), 7);
        checkExact(store);
        store.close();
        QVERIFY(store.open(path_));
        QCOMPARE(store.storedCount(), 7);
    }

    // Every change by another connection moves the file's change counter or its schema
    // cookie, whatever its journal or locking mode: the kept count is then not trusted,
    // and the count is still exact. A change that was rolled back, or a read, leaves it.
    void otherProgramsChanges_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("insert") << u"INSERT INTO data (CNAME) VALUES ('x')"_s << false;
        QTest::newRow("delete") << u"DELETE FROM data WHERE rowid = 2"_s << false;
        QTest::newRow("count forged") << u"UPDATE corvilo_count SET rows = rows + 5"_s << false;
        QTest::newRow("vacuum") << u"VACUUM"_s << false;
        QTest::newRow("without a journal")
            << u"PRAGMA journal_mode = OFF; INSERT INTO data (CNAME) VALUES ('x')"_s << false;
        // SQLite moves the counter once only while it keeps the file locked.
        QTest::newRow("exclusive locking, several transactions")
            << u"PRAGMA locking_mode = EXCLUSIVE; INSERT INTO data (CNAME) VALUES ('x'); "
               "DELETE FROM data WHERE rowid = 3; INSERT INTO data (CNAME) VALUES ('y');"_s
            << false;
        QTest::newRow("WAL, left in WAL")
            << u"PRAGMA journal_mode = WAL; INSERT INTO data (CNAME) VALUES ('x'); "
               "DELETE FROM data WHERE rowid = 4"_s
            << false;
        QTest::newRow("WAL and back")
            << u"PRAGMA journal_mode = WAL; DELETE FROM data WHERE rowid = 4; "
               "PRAGMA journal_mode = DELETE"_s
            << false;
        QTest::newRow("rolled back")
            << u"BEGIN; INSERT INTO data (CNAME) VALUES ('x'); DELETE FROM data; ROLLBACK"_s
            << true;
        QTest::newRow("read") << u"SELECT count(*) FROM data"_s << true;
    }

    void otherProgramsChanges() {
        QFETCH(QString, sql);
        QFETCH(bool, trusted);
        {
            ContactStore store;
            createCounted(store, 20);
        }
        TestDatabase::exec(path_, sql);
        ContactStore store;
        QVERIFY(store.open(path_));
        QCOMPARE(store.storedCount().has_value(), trusted);
        {
            const StatementLog log(store.database().handle());
            checkExact(store);
            QCOMPARE(log.countedRows(), !trusted);
        }
        // Our next write stores the count again.
        QVERIFY(store.insert(contact(u"again"_s)));
        QCOMPARE(store.storedCount(), TestDatabase::countRows(path_));
    }

    // A write transaction of another part of the program that touches only its own tables
    // (the sync's state, say) moves the file's change counter all the same: the count is
    // stored again in it, also on a file whose count was not kept before, so that the next
    // open still needs no count of the rows. A transaction that writes nothing stays so.
    void writesToOtherTables_data() {
        QTest::addColumn<bool>("keptBefore");
        QTest::addColumn<QStringList>("transactions");
        QTest::addColumn<bool>("fileChanges");
        const QString make = u"CREATE TABLE own_state (k TEXT PRIMARY KEY, v TEXT)"_s;
        const QStringList rows{make, u"INSERT INTO own_state VALUES ('a', '1')"_s,
                               u"UPDATE own_state SET v = '2'"_s, u"DELETE FROM own_state"_s};
        for (const bool kept : {true, false}) {
            const char* file = kept ? "count kept" : "count not kept yet";
            QTest::addRow("%s, a table made", file) << kept << QStringList{make} << true;
            QTest::addRow("%s, its rows written", file) << kept << rows << true;
            QTest::addRow("%s, made and written at once", file)
                << kept << QStringList{make + u"; INSERT INTO own_state VALUES ('a', '1')"_s}
                << true;
            QTest::addRow("%s, nothing written", file)
                << kept << QStringList{u"SELECT count(*) FROM data"_s} << false;
        }
    }

    void writesToOtherTables() {
        QFETCH(bool, keptBefore);
        QFETCH(QStringList, transactions);
        QFETCH(bool, fileChanges);
        ContactStore store;
        if (keptBefore) {
            createCounted(store, 12);
        } else {
            TestDatabase::create(path_, TestDatabase::numbered(12));
            QVERIFY(store.open(path_));
            QCOMPARE(store.count(), 12);  // counted: the first write may keep it
        }
        const QByteArray before = TestDatabase::fileHash(path_);
        writeOwnTables(store, transactions);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(TestDatabase::fileHash(path_) != before, fileChanges);
        store.close();
        // Without a write the file keeps what it had: a count, or none.
        checkOpensWithoutCounting(!fileChanges && !keptBefore);
    }

    // Contacts and tables of another part of the program written in one transaction: a
    // table made before the first contact change, and one made after the last, which moves
    // the schema cookie past the one the count was stored with.
    void contactsAndOtherTablesInOneTransaction() {
        ContactStore store;
        createCounted(store, 6);
        {
            WriteTransaction group(store.database());
            QVERIFY(group.begin());
            QCOMPARE(store.database().exec("CREATE TABLE own_state (k TEXT)"), SQLITE_OK);
            QVERIFY(store.insert(contact(u"x"_s)));
            QVERIFY(store.remove(1, ContactRecord{TestDatabase::row(u"r1"_s)}));
            QCOMPARE(store.database().exec("CREATE TABLE own_links (k TEXT); "
                                           "INSERT INTO own_links VALUES ('a')"),
                     SQLITE_OK);
            QVERIFY(group.commit());
        }
        checkOpensWithoutCounting();
        // A group rolled back leaves the count of the file as it stands.
        {
            WriteTransaction undone(store.database());
            QVERIFY(undone.begin());
            QVERIFY(store.insert(contact(u"y"_s)));
            QCOMPARE(store.database().exec("INSERT INTO own_links VALUES ('b')"), SQLITE_OK);
        }
        QVERIFY(store.insert(contact(u"z"_s)));
        store.close();
        checkOpensWithoutCounting();
    }

    // The count's statements are prepared once and kept. They still serve after the table
    // they were prepared for went away, with the first save that made it rolled back or
    // dropped by another program, and was made again.
    void statementsOutliveTheirTable() {
        TestDatabase::create(path_, TestDatabase::numbered(4));
        ContactStore store;
        QVERIFY(store.open(path_));
        QCOMPARE(store.count(), 4);
        {
            WriteTransaction undone(store.database());
            QVERIFY(undone.begin());
            QVERIFY(store.insert(contact(u"undone"_s)));  // makes the table
        }
        const QString tables = u"SELECT count(*) FROM sqlite_master WHERE name = 'corvilo_count'"_s;
        QCOMPARE(TestDatabase::queryText(path_, tables), u"0"_s);
        QCOMPARE(store.count(), 4);
        QVERIFY(store.insert(contact(u"a"_s)));
        QCOMPARE(store.storedCount(), 5);
        TestDatabase::exec(path_, u"DROP TABLE corvilo_count"_s);
        QVERIFY(store.insert(contact(u"b"_s)));
        QCOMPARE(store.count(), 6);
        QVERIFY(store.insert(contact(u"c"_s)));
        QCOMPARE(store.storedCount(), 7);
        store.close();
        checkOpensWithoutCounting();
    }

    // Another program writes between our count and our next write: that write cannot know
    // the count before it, so it keeps none rather than a wrong one.
    void changedBetweenCountAndWrite() {
        ContactStore store;
        createCounted(store, 8);
        store.close();
        TestDatabase::exec(path_, u"INSERT INTO data (CNAME) VALUES ('x')"_s);
        QVERIFY(store.open(path_));
        QCOMPARE(store.count(), 9);
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid <= 3"_s);
        QVERIFY(store.insert(contact(u"ours"_s)));
        checkExact(store);
        store.close();
        QVERIFY(store.open(path_));
        checkExact(store);
    }
};

QTEST_GUILESS_MAIN(tst_StoredCount)
#include "tst_StoredCount.moc"
