/*
 * Makes SQLite skip an insert, update or delete without an error and checks that ContactStore
 * still reports failure. Each data row names one event; the test installs a trigger for it, calls
 * the matching store method, then closes the store and reads the file separately.
 */
#include <QTemporaryDir>
#include <QTest>

#include "ContactStore.h"
#include "SqliteDatabase.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using corvilo::data::ContactRecord;
using corvilo::data::ContactStore;
using corvilo::data::RowId;
using namespace Qt::StringLiterals;

// A write that SQLite reports done but that changed no row is a refused save. The rule
// that swallows the write is a temporary trigger on the store's own connection, which no
// check of the file can see.
class tst_StoreWrites : public QObject {
    Q_OBJECT

private:
    // Only column 0 is set; the others keep their default value.
    static ContactRecord record(const QString& name) {
        ContactRecord values;
        values[0] = name;
        return values;
    }

private Q_SLOTS:
    void writeThatChangesNothingIsRefused_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("insert") << u"INSERT"_s;
        QTest::newRow("update") << u"UPDATE"_s;
        QTest::newRow("delete") << u"DELETE"_s;
    }

    void writeThatChangesNothingIsRefused() {
        QFETCH(QString, event);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"data.mdb"_s);
        TestDatabase::create(path, {TestDatabase::row(u"甲"_s)});
        ContactStore store;
        QVERIFY(store.open(path));
        // A copy of the row as stored, since update and remove take the old values along with the
        // rowid.
        const ContactRecord stored = *store.read(1);
        // RAISE(IGNORE) in a BEFORE trigger abandons the row's change without raising an error.
        const QByteArray trigger = "CREATE TEMP TRIGGER swallow BEFORE " + event.toLatin1() +
                                   " ON main.data BEGIN SELECT RAISE(IGNORE); END";
        QCOMPARE(store.database().exec(trigger.constData()), 0);

        // Starts as success, so a branch that failed to assign it could not pass the check for
        // refusal.
        corvilo::platform::Result result = corvilo::platform::Result::success();
        if (event == u"INSERT") {
            RowId rowid = 0;
            result = store.insert(record(u"乙"_s), &rowid);
        } else if (event == u"UPDATE") {
            result = store.update(1, stored, record(u"丙"_s));
        } else {
            result = store.remove(1, stored);
        }
        QVERIFY(!result);
        QVERIFY2(result.error().contains(u"沒有"_s), qPrintable(result.error()));
        // Closing the connection also removes its temporary trigger.
        store.close();
        QCOMPARE(TestDatabase::countRows(path), 1LL);
        QCOMPARE(TestDatabase::queryText(path, u"SELECT CNAME FROM data"_s), u"甲"_s);
    }
};

QTEST_GUILESS_MAIN(tst_StoreWrites)
#include "tst_StoreWrites.moc"
