/*
 * Runs the contact store against small SQLite files made for each test and checks what it writes,
 * refuses, finds and decodes. A test first builds the file at path_, directly or through
 * openNumbered, then opens a store on it; the state left behind is mostly read through
 * TestDatabase with a separate connection, so only committed data counts. Writes meant for the
 * other program take the same route, between the store's own calls. File hashes and the header's
 * change counter show whether the store wrote at all. Functions ending in _data supply the rows
 * for the test of the same name.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <vector>

#include "ContactStore.h"
#include "Savepoint.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "TestDatabase.h"
#include "WriteTransaction.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::ContactRecord;
using corvilo::data::ContactStore;
using corvilo::data::RowId;
using corvilo::data::Savepoint;
using corvilo::data::WriteTransaction;

namespace {

// Every column gets its own text, such as "a-3" for column 3 of contact a, so a value stored in
// the wrong column shows up in a comparison. CNAME is then overwritten with the bare name, which
// is what storedNames lists.
ContactRecord contact(const QString& name) {
    ContactRecord record;
    for (int column = 0; column < corvilo::data::kColumnCount; ++column)
        record[column] = u"%1-%2"_s.arg(name).arg(column);
    record[corvilo::data::kCName] = name;
    return record;
}

// The CNAMEs of the file's rows in rowid order, read with a connection of its own.
QString storedNames(const QString& path) {
    // The inner query fixes the order before group_concat joins the names, so the result can be
    // compared as one text such as "r1,a,b".
    return TestDatabase::queryText(
        path, u"SELECT group_concat(CNAME, ',') FROM (SELECT CNAME FROM data ORDER BY rowid)"_s);
}

// The file change counter in the header, which every committed write moves on by one.
quint32 changeCounter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    // 28 bytes are just enough: the counter is the four bytes at offsets 24 to 27, stored
    // big-endian whatever the machine's own byte order.
    const QByteArray header = file.read(28);
    if (header.size() < 28) qFatal("no header in %s", qPrintable(path));
    return qFromBigEndian<quint32>(header.constData() + 24);
}

}  // namespace

// The contact store over real SQLite files; a second connection plays the other program.
class tst_ContactStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;

    // Gives the store rows with rowids 1 to count. Row 2 has CNAME "r2", and its other columns
    // read like "r2-3" for column 3; several tests below rely on these texts.
    void openNumbered(ContactStore& store, int count) {
        TestDatabase::create(path_, TestDatabase::numbered(count));
        QVERIFY(store.open(path_));
    }

private Q_SLOTS:
    // Runs before every test function and every data row. The path is the same each time because
    // dir_ lives as long as the test object, so a test has to create its file before opening it.
    void init() { path_ = dir_.filePath(u"data.mdb"_s); }

    void insertManyStoresAllInOrder() {
        ContactStore store;
        openNumbered(store, 1);
        const std::vector<ContactRecord> records{contact(u"a"_s), contact(u"b"_s), contact(u"c"_s)};
        std::vector<RowId> rowids;
        // The rowids come back in the order of the records, so rowids[1] must lead to records[1].
        // The count of 4 includes the row that was there before.
        QVERIFY(store.insertMany(records, &rowids));
        QCOMPARE(rowids.size(), 3u);
        QCOMPARE(storedNames(path_), u"r1,a,b,c"_s);
        QCOMPARE(store.read(rowids[1]).value(), records[1]);
        QCOMPARE(store.count(), 4);
    }

    // One row the file refuses (over its limit, also when a U+0000 hides the excess)
    // leaves none of the rows before it in the file.
    void insertManyIsAllOrNone_data() {
        // The limit is 255 characters, so 256 is the smallest excess. The second text has 302
        // characters, but SQLite's length() stops at the first NUL and would report 1, so a check
        // built on it alone would let the text through.
        QTest::addColumn<QString>("refused");
        QTest::newRow("too long") << QString(256, u'x');
        QTest::newRow("too long behind a NUL") << (u"a"_s + QChar(u'\0') + QString(300, u'x'));
    }

    void insertManyIsAllOrNone() {
        QFETCH(QString, refused);
        ContactStore store;
        openNumbered(store, 2);
        // Hashed after opening, because opening may itself write missing indexes; from here on
        // only insertMany could change the file.
        const QByteArray before = TestDatabase::fileHash(path_);
        std::vector<ContactRecord> records{contact(u"a"_s), contact(u"b"_s), contact(u"c"_s)};
        // The last record is the bad one, so two good rows have already been tried when the
        // refusal comes and have to be taken back.
        records[2][corvilo::data::kTp] = refused;
        // A value that no insert here would produce: it tells an untouched list from one that was
        // cleared or partly filled.
        std::vector<RowId> rowids{42};
        const auto stored = store.insertMany(records, &rowids);
        QVERIFY(!stored);
        // The error starts with a sentence for the user saying that the database cannot add this
        // record.
        QVERIFY(stored.error().startsWith(u"資料庫無法新增這筆資料:"_s));
        QCOMPARE(rowids, std::vector<RowId>{42});  // untouched on failure
        QCOMPARE(storedNames(path_), u"r1,r2"_s);
        QCOMPARE(TestDatabase::fileHash(path_), before);
        QVERIFY(store.insert(contact(u"d"_s)));  // the store is usable afterwards
        QCOMPARE(storedNames(path_), u"r1,r2,d"_s);
    }

    // The row counts are those before every third row is deleted. 30 rows leave 20, exactly two
    // batches of 10, so the end shows only when nothing more follows. 2501 rows leave 1668, a
    // batch of 1000 and one of 668. A batch size of 0 must still visit all rows and come to an
    // end.
    void readAllVisitsEveryRowInBatches_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("batch");
        QTest::newRow("empty") << 0 << 10;
        QTest::newRow("one batch, short") << 7 << 10;
        QTest::newRow("exact batches") << 30 << 10;
        QTest::newRow("batch of one") << 5 << 1;
        QTest::newRow("batch size below one") << 5 << 0;
        QTest::newRow("last batch short") << 2501 << 1000;
    }

    void readAllVisitsEveryRowInBatches() {
        QFETCH(int, rows);
        QFETCH(int, batch);
        TestDatabase::create(path_, TestDatabase::numbered(rows));
        // With gaps in the rowids, a reader that stepped by rowid arithmetic instead of from the
        // last row seen would skip or repeat rows.
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid % 3 = 0"_s);  // gaps
        ContactStore store;
        QVERIFY(store.open(path_));
        QStringList seen;
        RowId previous = 0;
        bool ordered = true;
        QVERIFY(store.readAll(
            [&](RowId rowid, const ContactRecord& record) {
                // Strictly greater, so a row visited twice at the border of two batches fails as
                // well as one out of order. Starting from 0 works because the rowids here begin at
                // 1.
                ordered = ordered && rowid > previous;
                previous = rowid;
                seen << record[0];
                return true;
            },
            batch));
        QVERIFY(ordered);
        // group_concat over no rows yields NULL, so the empty table is compared with an empty text
        // instead of a query result.
        QCOMPARE(seen.join(u','), rows == 0 ? QString() : storedNames(path_));
    }

    void readAllStopsWhenAsked() {
        ContactStore store;
        openNumbered(store, 50);
        QStringList seen;
        QVERIFY(store.readAll(
            [&](RowId, const ContactRecord& record) {
                // The twelfth row makes the visitor return false. With batches of 5 that is the
                // second row of the third batch, so the rest of a batch already begun must be
                // dropped too. Stopping this way still counts as success for readAll.
                seen << record[0];
                return seen.size() < 12;
            },
            5));
        QCOMPARE(seen.size(), 12);
        QCOMPARE(seen.last(), u"r12"_s);
    }

    // No read lock is held while a row is visited, so the visitor may write.
    void readAllLetsTheVisitorWrite() {
        ContactStore store;
        openNumbered(store, 3);
        int visited = 0;
        QVERIFY(store.readAll(
            [&](RowId, const ContactRecord&) {
                // The update goes through a second connection and runs during every visit. With a
                // batch size of one, each visit also lies between two reads of the store, so both
                // the write and the reading after it have to work.
                TestDatabase::exec(path_, u"UPDATE data SET REMARK = 'seen' WHERE rowid = 1"_s);
                return ++visited < 3;
            },
            1));
        QCOMPARE(TestDatabase::queryText(path_, u"SELECT REMARK FROM data WHERE rowid = 1"_s),
                 u"seen"_s);
    }

    // Another program changed or deleted the row since it was read: the change is refused
    // and the stored row stays as the other program left it.
    void checkedWritesRefuseAChangedRow_data() {
        // otherProgram is the SQL run between the store's read and its write; an empty text means
        // nobody interfered. Removing a row that is already gone is no refusal, since the wanted
        // state is reached. A reused rowid shows that finding some row under number 2 is not
        // enough: its contents must match too.
        QTest::addColumn<QString>("otherProgram");
        QTest::addColumn<bool>("removing");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("names");
        QTest::newRow("update, row changed")
            << u"UPDATE data SET TP = 'new' WHERE rowid = 2"_s << false << true << u"r1,r2,r3"_s;
        QTest::newRow("update, row deleted")
            << u"DELETE FROM data WHERE rowid = 2"_s << false << true << u"r1,r3"_s;
        QTest::newRow("update, rowid reused")
            << u"DELETE FROM data WHERE rowid = 2; INSERT INTO data (rowid, CNAME) VALUES (2, 'other')"_s
            << false << true << u"r1,other,r3"_s;
        QTest::newRow("remove, row changed")
            << u"UPDATE data SET TP = 'new' WHERE rowid = 2"_s << true << true << u"r1,r2,r3"_s;
        QTest::newRow("remove, row deleted already")
            << u"DELETE FROM data WHERE rowid = 2"_s << true << false << u"r1,r3"_s;
        QTest::newRow("update, nothing changed elsewhere")
            << QString() << false << false << u"r1,edited,r3"_s;
        QTest::newRow("remove, nothing changed elsewhere")
            << QString() << true << false << u"r1,r3"_s;
    }

    void checkedWritesRefuseAChangedRow() {
        QFETCH(QString, otherProgram);
        QFETCH(bool, removing);
        QFETCH(bool, refused);
        QFETCH(QString, names);
        ContactStore store;
        openNumbered(store, 3);
        // This copy is what the later write is checked against, so it has to be taken before the
        // other program acts.
        const ContactRecord lastRead = store.read(2).value();
        if (!otherProgram.isEmpty()) TestDatabase::exec(path_, otherProgram);
        ContactRecord values = lastRead;
        values[0] = u"edited"_s;
        corvilo::data::ColumnSet changed;
        // Only column 0 is edited, while the other program changes TP. The update must be refused
        // all the same, so the comparison covers more than the edited column.
        changed.set(0);
        const auto written =
            removing ? store.remove(2, lastRead) : store.update(2, lastRead, values, changed);
        // written converts to true on success, hence the negation: refused is expected to equal
        // failure. The names checked below then show that a refusal left the row alone.
        QCOMPARE(!written, refused);
        if (refused) QVERIFY(written.error().contains(u"已被其他程式"_s));
        QCOMPARE(storedNames(path_), names);
    }

    void updateWritesOnlyTheChangedColumns() {
        ContactStore store;
        openNumbered(store, 1);
        TestDatabase::exec(
            path_, u"UPDATE data SET ADDRESS = CAST(X'FF41' AS TEXT)"_s);  // not valid UTF-8
        // Decoding replaces the invalid byte, so the text read no longer encodes to FF 41. The
        // update must still recognise the row as unchanged, and must not write ADDRESS back, or
        // the original bytes would be lost.
        const ContactRecord lastRead = store.read(1).value();
        ContactRecord values = lastRead;
        values[corvilo::data::kTp] = u"555"_s;
        corvilo::data::ColumnSet changed;
        changed.set(corvilo::data::kTp);
        QVERIFY(store.update(1, lastRead, values, changed));
        // hex() shows the stored bytes themselves, where a comparison of decoded text could hide a
        // rewritten ADDRESS.
        QCOMPARE(TestDatabase::queryText(path_, u"SELECT hex(ADDRESS) || '/' || TP FROM data"_s),
                 u"FF41/555"_s);
    }

    // Each set of changed columns has its statement, kept from one edit to the next: an edit
    // writes its own columns whatever was edited before.
    void editsOfOtherColumnsEachWriteTheirOwn() {
        ContactStore store;
        openNumbered(store, 1);
        const auto edit = [&](std::initializer_list<int> columns, const QString& value) {
            // The row is read afresh for every edit, because update refuses a lastRead that
            // differs from the stored row and the previous edit has just changed it.
            const ContactRecord lastRead = store.read(1).value();
            ContactRecord values = lastRead;
            corvilo::data::ColumnSet changed;
            for (int column : columns) {
                values[column] = value;
                changed.set(static_cast<size_t>(column));
            }
            QVERIFY(store.update(1, lastRead, values, changed));
        };
        const auto stored = [&] {
            return TestDatabase::queryText(path_, u"SELECT TP || '/' || EMAIL FROM data"_s);
        };
        // The order returns to TP after EMAIL, then takes both, then EMAIL alone. A statement
        // picked for the wrong set, or a value left over from an earlier edit, would show in one
        // of the two columns: after "t2" the e-mail must still be "e1".
        edit({corvilo::data::kTp}, u"t1"_s);
        QCOMPARE(stored(), u"t1/r1-6"_s);
        edit({corvilo::data::kEmail}, u"e1"_s);
        QCOMPARE(stored(), u"t1/e1"_s);
        edit({corvilo::data::kTp}, u"t2"_s);
        QCOMPARE(stored(), u"t2/e1"_s);
        edit({corvilo::data::kTp, corvilo::data::kEmail}, u"both"_s);
        QCOMPARE(stored(), u"both/both"_s);
        edit({corvilo::data::kEmail}, u"e2"_s);
        QCOMPARE(stored(), u"both/e2"_s);
    }

    // A file that lacks some of the search indexes gets them on opening, in one write; a
    // file that has them all is not written at all.
    void missingSearchIndexesAreMadeInOneWrite() {
        TestDatabase::create(path_, TestDatabase::numbered(3));
        TestDatabase::exec(path_, u"DROP INDEX data_tp; DROP INDEX data_icq"_s);
        // Read after the two indexes are dropped, since that is a committed write as well and
        // moves the counter.
        const quint32 counterBefore = changeCounter(path_);
        {
            // The inner scope closes the store before the header is read.
            ContactStore store;
            QVERIFY(store.open(path_));
            QCOMPARE(store.count(), 3);
        }
        // Two indexes made in separate transactions would move the counter by two; one step shows
        // that they were committed together.
        QCOMPARE(changeCounter(path_), counterBefore + 1);
        QCOMPARE(TestDatabase::queryText(
                     path_,
                     u"SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                     "WHERE type = 'index' AND tbl_name = 'data' ORDER BY name)"_s),
                 u"data_cname,data_email,data_ename,data_icq,data_tp"_s);
        const QByteArray complete = TestDatabase::fileHash(path_);
        {
            ContactStore store;
            // All five indexes exist now, so this second opening has nothing to add and must leave
            // the file byte for byte the same.
            QVERIFY(store.open(path_));
        }
        QCOMPARE(TestDatabase::fileHash(path_), complete);
    }

    // The caller's own table and the contacts commit together, or neither does.
    void writesJoinTheCallersTransaction_data() {
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << true;
        QTest::newRow("rolled back on scope exit") << false;
    }

    void writesJoinTheCallersTransaction() {
        QFETCH(bool, commit);
        ContactStore store;
        openNumbered(store, 1);
        TestDatabase::exec(path_, u"CREATE TABLE mapping (href TEXT, contact INTEGER)"_s);
        {
            // The transaction runs on the store's own connection, which is what lets insert join
            // it. Without a commit, leaving this scope rolls everything back.
            WriteTransaction transaction(store.database());
            QVERIFY(transaction.begin());
            RowId rowid = 0;
            QVERIFY(store.insert(contact(u"joined"_s), &rowid));
            // The insert must not have ended the transaction it joined. joinedOuter is false
            // because this object started the transaction itself and so is the one that decides on
            // the commit.
            QVERIFY(transaction.isActive() && !transaction.joinedOuter());
            // Declared after the transaction, so it is destroyed first and no statement of this
            // block is left when the rollback on scope exit runs.
            corvilo::data::SqliteStatement mapping(store.database().handle(),
                                                   "INSERT INTO mapping VALUES ('/card/1', ?1)");
            mapping.bind(1, static_cast<std::int64_t>(rowid));
            QCOMPARE(mapping.step(), 101);  // SQLITE_DONE
            // Not visible to the other program before the commit.
            QCOMPARE(TestDatabase::countRows(path_), 1);
            if (commit) QVERIFY(transaction.commit());
        }
        QCOMPARE(storedNames(path_), commit ? u"r1,joined"_s : u"r1"_s);
        QCOMPARE(TestDatabase::queryText(path_, u"SELECT count(*) FROM mapping"_s),
                 commit ? u"1"_s : u"0"_s);
        // Holds for both rows: a commit and a rollback on scope exit each leave the connection
        // free for the next write.
        QVERIFY(!store.database().inTransaction());
    }

    // A write that fails inside the caller's transaction undoes only itself.
    void aFailedJoinedWriteLeavesTheOuterTransaction() {
        ContactStore store;
        openNumbered(store, 1);
        WriteTransaction transaction(store.database());
        QVERIFY(transaction.begin());
        QVERIFY(store.insert(contact(u"kept"_s)));
        std::vector<ContactRecord> refused{contact(u"x"_s), contact(u"y"_s)};
        // The second record is one character over the limit, so "x" is inserted first and then has
        // to be undone without touching "kept", which was written earlier in the same transaction.
        refused[1][0] = QString(256, u'y');
        QVERIFY(!store.insertMany(refused));
        QVERIFY(store.database().inTransaction());
        QVERIFY(transaction.commit());
        QCOMPARE(storedNames(path_), u"r1,kept"_s);
    }

    void savepointUndoesUnlessReleased() {
        ContactStore store;
        openNumbered(store, 1);
        {
            // There is no outer transaction here, so the savepoint opens one of its own. It is
            // never released, and leaving the scope takes the row back.
            Savepoint undone(store.database());
            QVERIFY(undone.begin());
            QVERIFY(store.insert(contact(u"undone"_s)));
        }
        {
            Savepoint kept(store.database());
            QVERIFY(kept.begin());
            QVERIFY(store.insert(contact(u"kept"_s)));
            QVERIFY(kept.release());
        }
        QCOMPARE(storedNames(path_), u"r1,kept"_s);
        // In SQLite, rolling back to a savepoint leaves the savepoint itself open. This check, and
        // "kept" being visible to another connection, show that the undone one was closed as well.
        QVERIFY(!store.database().inTransaction());
    }

    // Another program holds the write lock: the store waits, then refuses, and writes
    // once the lock is gone.
    void aTransactionWaitsForAnotherWriter() {
        ContactStore store;
        openNumbered(store, 1);
        corvilo::data::SqliteDatabase other;
        QCOMPARE(other.open(path_), 0);
        // BEGIN IMMEDIATE takes the write lock at once, without any write. The zeros compared here
        // are SQLITE_OK.
        QCOMPARE(other.exec("BEGIN IMMEDIATE"), 0);
        WriteTransaction blocked(store.database());
        // A begin that failed must leave nothing open: blocked is still in scope when the last
        // insert runs, and that insert has to commit on its own to be seen by storedNames.
        QVERIFY(!blocked.begin());
        QVERIFY(!store.insert(contact(u"late"_s)));
        QCOMPARE(other.exec("COMMIT"), 0);
        QVERIFY(store.insert(contact(u"late"_s)));
        QCOMPARE(storedNames(path_), u"r1,late"_s);
    }

    void findEqualMatchesExactly_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        // Column -1 means that the record is searched exactly as it was read. The other rows
        // change a single column, and each must be enough to prevent a match.
        QTest::newRow("same") << -1 << QString() << true;
        QTest::newRow("other letter case") << 0 << u"R2"_s << false;
        QTest::newRow("trailing blank") << 3 << u"r2-3 "_s << false;
        QTest::newRow("NULL for empty") << 8 << QString() << false;
        QTest::newRow("empty for NULL") << 7 << u""_s << false;
    }

    void findEqualMatchesExactly() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(bool, found);
        TestDatabase::create(path_, TestDatabase::numbered(3));
        // Gives the table both kinds of nothing: REMARK, column 8, is an empty text and ICQ,
        // column 7, is NULL. The last two data rows swap one for the other, and neither may match.
        TestDatabase::exec(path_, u"UPDATE data SET REMARK = '', ICQ = NULL"_s);
        ContactStore store;
        QVERIFY(store.open(path_));
        ContactRecord wanted = store.read(2).value();
        if (column >= 0) wanted[column] = value;
        QCOMPARE(store.findEqual(wanted).has_value(), found);
        if (found) QCOMPARE(store.findEqual(wanted).value(), 2);
    }

    void findEqualWithANullFirstColumn() {
        TestDatabase::create(path_, TestDatabase::numbered(2));
        TestDatabase::exec(path_, u"INSERT INTO data (ENAME) VALUES ('only english')"_s);
        ContactStore store;
        QVERIFY(store.open(path_));
        ContactRecord wanted;
        wanted[corvilo::data::kEName] = u"only english"_s;
        // CNAME is null in both the wanted record and row 3. In SQL, NULL = NULL is not true, so a
        // plain equality on that column would miss the row. The fallback 0 stands for not found,
        // as no row here has that rowid.
        QCOMPARE(store.findEqual(wanted).value_or(0), 3);
    }

    // Bounded by rowid, on a seek value and on a NULL seek column alike.
    void findEqualUpToALastRowId() {
        TestDatabase::create(path_, TestDatabase::numbered(2));
        // The copy of row 2 becomes row 3, and the row with only ENAME becomes row 4.
        TestDatabase::exec(path_, u"INSERT INTO data SELECT * FROM data WHERE rowid = 2"_s);
        TestDatabase::exec(path_, u"INSERT INTO data (ENAME) VALUES ('only english')"_s);
        ContactStore store;
        QVERIFY(store.open(path_));
        const ContactRecord second = store.read(2).value();
        // The bound is inclusive: row 2 is not found up to 1 but is found up to 2. Likewise the
        // row without a CNAME appears only once the bound reaches 4.
        QCOMPARE(store.findEqualUpTo(second, 1), std::nullopt);
        QCOMPARE(store.findEqualUpTo(second, 2), std::optional<RowId>(2));
        ContactRecord english;
        english[corvilo::data::kEName] = u"only english"_s;
        QCOMPARE(store.findEqualUpTo(english, 3), std::nullopt);
        QCOMPARE(store.findEqualUpTo(english, 4), std::optional<RowId>(4));
    }

    // The rows separate characters from other units: 255 emoji are 510 UTF-16 units and 1020 bytes
    // in UTF-8, yet within the limit. Column 8 has a larger limit of 65535.
    void limitsAreCountedInCharacters_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("over");
        const QString emoji = u"😀"_s;  // two UTF-16 units, one character
        QTest::newRow("255 characters") << 0 << QString(255, u'中') << false;
        QTest::newRow("256 characters") << 0 << QString(256, u'中') << true;
        QTest::newRow("255 surrogate pairs") << 5 << emoji.repeated(255) << false;
        QTest::newRow("remark 65535") << 8 << QString(65535, u'x') << false;
        QTest::newRow("remark 65536") << 8 << QString(65536, u'x') << true;
    }

    void limitsAreCountedInCharacters() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(bool, over);
        ContactRecord record;
        record[column] = value;
        // Needs no open store, so a record can be checked before any file is involved. The insert
        // below must then reach the same verdict.
        QCOMPARE(ContactStore::firstColumnOverLimit(record).has_value(), over);
        if (over) QCOMPARE(ContactStore::firstColumnOverLimit(record).value(), column);
        // The shipped file agrees.
        ContactStore store;
        openNumbered(store, 0);
        QCOMPARE(!store.insert(record), over);
    }

    void aFileThatFailsTheCheckIsLeftClosedAndUnchanged() {
        TestDatabase::create(path_);
        TestDatabase::exec(path_, u"DROP TABLE data; CREATE TABLE data (CNAME TEXT, ENAME TEXT)"_s);
        // Hashed before opening, so the comparison at the end also covers the opening itself: the
        // check has to fail before any index is added.
        const QByteArray before = TestDatabase::fileHash(path_);
        ContactStore store;
        const auto opened = store.open(path_);
        QVERIFY(!opened);
        // The message names a column the table lacks, here SEX.
        QVERIFY(opened.error().contains(u"SEX"_s));
        QVERIFY(!store.isOpen());
        QVERIFY(!store.insert(contact(u"a"_s)));
        QCOMPARE(TestDatabase::fileHash(path_), before);
    }

    // Stored bytes come back as text, read one row or in batches: valid UTF-8 of every
    // length as it is (a leading U+FEFF too, which is stored text, not a byte order mark),
    // anything else as Qt decodes it.
    void storedBytesAreDecoded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("abc") << u"abc"_s;
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\xA0\x80\x80") << u"é中😀𠀀"_s;
        QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBFx") << u"\uFEFFx"_s;
        QTest::newRow("U+FFFF and U+10FFFF")
            << QByteArray("\xEF\xBF\xBF\xF4\x8F\xBF\xBF") << u"\uFFFF\U0010FFFF"_s;
        // The first literal is split because a hex escape takes in all hex digits that follow, and
        // "b" is one. The expected text comes from QString::fromUtf8, so the store must replace
        // invalid bytes exactly as Qt does. The bytes in hex serve as the row's name.
        for (const QByteArray& bad :
             {QByteArray("a\xFF"
                         "b"),
              QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80"), QByteArray("\xF4\x90\x80\x80"),
              QByteArray("\xE4\xB8"), QByteArray("x\xF0\x9F\x98"), QByteArray("\x80\x80")}) {
            QTest::newRow(("not UTF-8: " + bad.toHex(' ')).constData())
                << bad << QString::fromUtf8(bad);
        }
    }

    // Texts are bound as the bytes Qt's encoder gives (a lone surrogate too), and an empty
    // text stays distinct from NULL.
    void boundTextsAreStoredAsTheirUtf8_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << u"abc"_s;
        QTest::newRow("two, three and four bytes") << u"é中😀𠀀"_s;
        QTest::newRow("U+FFFF and U+10FFFF") << u"\uFFFF\U0010FFFF"_s;
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + u"x"_s;
        QTest::newRow("lone low surrogate at the end") << u"x"_s + QChar(0xDC00);
        QTest::newRow("empty") << u""_s;
        QTest::newRow("as long as a name may be") << QString(255, u'長');
    }

    void boundTextsAreStoredAsTheirUtf8() {
        QFETCH(QString, text);
        TestDatabase::create(path_);
        ContactStore store;
        QVERIFY(store.open(path_));
        ContactRecord record;
        record[corvilo::data::kCName] = text;
        QVERIFY(store.insert(record));
        // The same text is bound a second time, now as a search value, so inserting and searching
        // must encode it alike, even with a lone surrogate.
        QVERIFY(store.findEqual(record).has_value());
        store.close();
        // SQLite's hex() writes capital letters and Qt's toHex small ones, hence toUpper.
        QCOMPARE(TestDatabase::queryText(path_, u"SELECT hex(CNAME) FROM data"_s),
                 QString::fromLatin1(text.toUtf8().toHex().toUpper()));
        // The two conditions are joined as text: "11" means that CNAME is not NULL, even for the
        // empty text, and that ENAME, never set in the record, is.
        QCOMPARE(TestDatabase::queryText(
                     path_, u"SELECT (CNAME IS NOT NULL) || (ENAME IS NULL) FROM data"_s),
                 u"11"_s);
    }

    // SQLite refuses a binding to a statement that is running, which then goes on reading
    // the text bound before: that text must still be there.
    void aRefusedBindingLeavesTheBoundText() {
        TestDatabase::create(path_);
        ContactStore store;
        QVERIFY(store.open(path_));
        // Two result rows that both return the parameter, so the bound text is read again after
        // the first step.
        corvilo::data::SqliteStatement select(store.database().handle(),
                                              "SELECT ?1 FROM (SELECT 1 UNION ALL SELECT 2)");
        QVERIFY(select.isValid());
        select.bind(1, u"first"_s);
        QCOMPARE(select.step(), 100);  // SQLITE_ROW
        QCOMPARE(select.columnText(0), u"first"_s);
        // "other" is as long as "first", so copying it over the old bytes before SQLite has
        // accepted the binding would change the second row.
        select.bind(1, u"other"_s);  // would fit where "first" is
        QCOMPARE(select.step(), 100);
        QCOMPARE(select.columnText(0), u"first"_s);
        QCOMPARE(select.step(), 101);         // SQLITE_DONE
        // A text this long needs more room than "first", so enlarging a shared buffer before the
        // refusal would leave the statement reading released memory.
        select.bind(1, QString(1000, u'x'));  // not reset yet: refused too
        QCOMPARE(select.step(), 100);         // run again, from the start, with what was bound
        QCOMPARE(select.columnText(0), u"first"_s);
    }

    void storedBytesAreDecoded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        TestDatabase::create(path_);
        // The bytes go in as a hex literal cast to TEXT, past the store's own encoding, so only
        // its decoding is tested.
        TestDatabase::exec(path_, u"INSERT INTO data (CNAME) VALUES (CAST(X'%1' AS TEXT))"_s.arg(
                                      QString::fromLatin1(bytes.toHex())));
        ContactStore store;
        QVERIFY(store.open(path_));
        QCOMPARE(store.read(1).value()[corvilo::data::kCName], text);
        QString batched;
        // The batched reader is checked beside the single read, as both must give the same text
        // for the same bytes.
        QVERIFY(store.readAll([&](RowId, const ContactRecord& record) {
            batched = record[corvilo::data::kCName];
            return true;
        }));
        QCOMPARE(batched, text);
    }
};

// No application object is created. The .moc file is included because the Q_OBJECT class is
// defined in a source file.
QTEST_APPLESS_MAIN(tst_ContactStore)
#include "tst_ContactStore.moc"
