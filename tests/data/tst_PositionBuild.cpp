#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "RecordCursor.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::RecordCursor;
using Direction = corvilo::data::RecordCursor::Direction;

// The position map of a file with gaps, built a few rows at a time between events: every
// position answered before, during and after the build is the row's true one.
class tst_PositionBuild : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;

    // 300 rows r1 .. r300 with every 10th and a scattering of others deleted.
    void createWithGaps() {
        TestDatabase::create(path_, TestDatabase::numbered(300));
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid % 10 = 0 OR rowid % 7 = 3"_s);
    }

    // The stored names in table order, read with a connection of its own.
    QStringList storedNames() const {
        return TestDatabase::queryText(
                   path_,
                   u"SELECT group_concat(CNAME, ',') FROM (SELECT CNAME FROM data ORDER BY rowid)"_s)
            .split(u',');
    }

    void openSlowly(RecordCursor& cursor) {
        cursor.setBuildSliceRows(7);
        QVERIFY(cursor.open(path_));
        QVERIFY(!cursor.positionsComplete());
    }

    // Every position the cursor gives matches the file, both ways.
    static void checkPositions(RecordCursor& cursor, const QStringList& names,
                               const QList<int>& positions) {
        QCOMPARE(cursor.recordCount(), names.size());
        for (const int position : positions) {
            QVERIFY(cursor.setBookmark(position));
            QCOMPARE(cursor.value(0), names.at(position - 1));
            QCOMPARE(cursor.rowAt(position).value()[0], names.at(position - 1));
        }
        // Finding a row by its value gives its position.
        for (const int position : positions) {
            QVERIFY(cursor.moveFirst());
            QVERIFY(cursor.find(0, names.at(position - 1), Direction::Forward));
            QCOMPARE(cursor.bookmark().value_or(-1), position);
        }
    }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"data.mdb"_s); }

    void positionsBeforeDuringAndAfterTheBuild() {
        createWithGaps();
        const QStringList names = storedNames();
        const int count = static_cast<int>(names.size());
        RecordCursor cursor;
        openSlowly(cursor);
        QCOMPARE(cursor.bookmark().value_or(-1), 1);
        QCOMPARE(cursor.value(0), names.first());
        QVERIFY(cursor.moveLast());
        QCOMPARE(cursor.bookmark().value_or(-1), count);
        QCOMPARE(cursor.value(0), names.last());
        QVERIFY(cursor.movePrevious());
        QCOMPARE(cursor.value(0), names.at(count - 2));
        QVERIFY(!cursor.positionsComplete());
        const QList<int> probes{1, 2, 8, count / 2, count - 5, count - 1, count};
        checkPositions(cursor, names, probes);
        QVERIFY(!cursor.positionsComplete());

        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names, probes);
        QVERIFY(!cursor.setBookmark(count + 1));
        QVERIFY(!cursor.setBookmark(0));
    }

    // This cursor's own deletes and adds while the map is partial, in its mapped and its
    // unmapped part, keep every position right.
    void ownChangesDuringTheBuild_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("mapped part") << 3;
        QTest::newRow("unmapped part") << 150;
        QTest::newRow("last row") << -1;
    }

    void ownChangesDuringTheBuild() {
        QFETCH(int, position);
        createWithGaps();
        RecordCursor cursor;
        openSlowly(cursor);
        const int at = position > 0 ? position : static_cast<int>(cursor.recordCount());
        QVERIFY(cursor.setBookmark(at));
        QVERIFY(cursor.deleteCurrent());
        QStringList names = storedNames();
        // The cursor stays at the position, past the end when the last row went.
        if (position > 0) QCOMPARE(cursor.value(0), names.at(at - 1));
        QCOMPARE(cursor.eof(), position < 0);
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(0, u"added"_s));
        QVERIFY(cursor.update());
        names = storedNames();
        QCOMPARE(names.last(), u"added"_s);
        QCOMPARE(cursor.bookmark().value_or(-1), names.size());
        checkPositions(
            cursor, names,
            {1, 4, at, static_cast<int>(names.size()) - 1, static_cast<int>(names.size())});
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(
            cursor, names,
            {1, 4, at, static_cast<int>(names.size()) - 1, static_cast<int>(names.size())});
    }

    // Another program deletes and adds rows while the map is partial: the build begins
    // again over the file as it is now, the views are told, and the cursor stays on its row.
    void anotherProgramChangesTheFileDuringTheBuild() {
        createWithGaps();
        RecordCursor cursor;
        openSlowly(cursor);
        QVERIFY(cursor.setBookmark(100));
        const QString standing = cursor.value(0);
        QSignalSpy reset(&cursor, &RecordCursor::rowsReset);
        TestDatabase::exec(
            path_,
            u"DELETE FROM data WHERE rowid < 40; INSERT INTO data (CNAME) VALUES ('outside')"_s);
        QTRY_VERIFY(reset.count() >= 1);
        const QStringList names = storedNames();
        QCOMPARE(cursor.value(0), standing);
        QCOMPARE(cursor.bookmark().value_or(-1), names.indexOf(standing) + 1);
        checkPositions(cursor, names, {1, 50, static_cast<int>(names.size())});
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names, {1, 50, static_cast<int>(names.size())});
    }

    // A search issued before the build is done, right after another program's change,
    // counts in the file as it is now.
    void aSearchRightAfterAnOutsideChange() {
        createWithGaps();
        RecordCursor cursor;
        openSlowly(cursor);
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid < 60"_s);
        const QStringList names = storedNames();
        QVERIFY(cursor.moveFirst());
        QVERIFY(cursor.find(0, names.at(120), Direction::Forward));
        QCOMPARE(cursor.bookmark().value_or(-1), 121);
    }

    void closingDuringTheBuild() {
        createWithGaps();
        {
            RecordCursor cursor;
            openSlowly(cursor);
            cursor.close();
            QVERIFY(cursor.positionsComplete());
            QCOMPARE(cursor.recordCount(), 0);
            QTest::qWait(5);  // no slice runs on a closed cursor
            QVERIFY(cursor.open(path_));
        }
        QTest::qWait(5);  // nor on a destroyed one
    }

    // The file deleted or replaced while the map is partial: the open file is still
    // mapped and read; the next reload opens whatever the path now holds.
    void fileReplacedDuringTheBuild() {
        createWithGaps();
        const QStringList names = storedNames();
        RecordCursor cursor;
        openSlowly(cursor);
        QVERIFY(QFile::remove(path_));
        TestDatabase::create(path_, TestDatabase::numbered(5));
        checkPositions(cursor, names, {1, 100, static_cast<int>(names.size())});
        QVERIFY(cursor.requery());
        QCOMPARE(cursor.recordCount(), 5);
        QVERIFY(cursor.positionsComplete());
    }

    // Right after the open nothing is mapped. A move to the middle is counted from the
    // nearest known point, and what the window does there next counts from that row: the
    // next and previous rows, a delete, the reload and the Bookmark one back.
    void middleRowBeforeTheBuild() {
        createWithGaps();
        QStringList names = storedNames();
        const int middle = static_cast<int>(names.size()) / 2;
        RecordCursor cursor;
        openSlowly(cursor);
        QVERIFY(cursor.setBookmark(middle));
        QCOMPARE(cursor.bookmark().value_or(-1), middle);
        QCOMPARE(cursor.value(0), names.at(middle - 1));
        QVERIFY(!cursor.locatingCurrentRow());
        QVERIFY(cursor.moveNext());
        QCOMPARE(cursor.value(0), names.at(middle));
        QVERIFY(cursor.setBookmark(middle + 5));
        QCOMPARE(cursor.value(0), names.at(middle + 4));
        QVERIFY(cursor.setBookmark(middle));
        QVERIFY(cursor.deleteCurrent());
        names.removeAt(middle - 1);
        QCOMPARE(storedNames(), names);
        QCOMPARE(cursor.bookmark().value_or(-1), middle);
        QCOMPARE(cursor.value(0), names.at(middle - 1));
        QCOMPARE(cursor.recordCount(), names.size());
        QVERIFY(cursor.requery());
        QVERIFY(cursor.setBookmark(middle - 1));
        QCOMPARE(cursor.value(0), names.at(middle - 2));
        QVERIFY(!cursor.positionsComplete());
        const int count = static_cast<int>(names.size());
        // Rows after the deleted one first: they were answered before the delete.
        const QList<int> probes{middle + 5, middle + 1,  middle,   middle - 1,
                                middle - 2, middle + 30, count - 1};
        checkPositions(cursor, names, probes);
        QVERIFY(!cursor.positionsComplete());
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names, probes);
    }

    // A position farther from every known one than a move may count is taken at once, and
    // its row shown when the map reaches it; meanwhile nothing shows another row, and the
    // commands that need the row are refused, not carried out on a wrong one.
    void farMoveWaitsForTheMap_data() {
        QTest::addColumn<int>("quarters");
        QTest::newRow("middle, counted from the map's end") << 2;
        QTest::newRow("three quarters, counted back from the last row") << 3;
    }

    void farMoveWaitsForTheMap() {
        QFETCH(int, quarters);
        createWithGaps();
        QStringList names = storedNames();
        const int middle = static_cast<int>(names.size()) * quarters / 4;
        RecordCursor cursor;
        cursor.setLookupReach(3);
        openSlowly(cursor);
        QSignalSpy moved(&cursor, &RecordCursor::currentChanged);
        QVERIFY(cursor.setBookmark(middle));
        QVERIFY(cursor.locatingCurrentRow());
        QCOMPARE(cursor.bookmark().value_or(-1), middle);
        QCOMPARE(cursor.value(0), QString());
        QVERIFY(!cursor.rowAt(middle + 10));
        QVERIFY(!cursor.deleteCurrent());
        QVERIFY(!cursor.setValue(0, u"typed"_s));
        QVERIFY(!cursor.hasPendingEdit());
        QVERIFY(!cursor.find(0, names.last(), Direction::Forward));
        QCOMPARE(cursor.bookmark().value_or(-1), middle);
        QCOMPARE(storedNames(), names);
        moved.clear();
        QTRY_VERIFY(!cursor.locatingCurrentRow());
        QVERIFY(!moved.isEmpty());
        QCOMPARE(cursor.bookmark().value_or(-1), middle);
        QCOMPARE(cursor.value(0), names.at(middle - 1));
        QVERIFY(cursor.moveNext());
        QCOMPARE(cursor.value(0), names.at(middle));
        QVERIFY(cursor.movePrevious());
        QVERIFY(cursor.deleteCurrent());
        names.removeAt(middle - 1);
        QCOMPARE(storedNames(), names);
        QCOMPARE(cursor.value(0), names.at(middle - 1));
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names,
                       {1, middle - 1, middle, middle + 10, static_cast<int>(names.size())});
    }

    // Another program deletes rows before the middle and adds one in a gap there, while
    // the cursor waits for its row or after it counted from a row: it then shows the row at
    // its position in the file as it is now, never one counted in the file as it was.
    void outsideChangeAroundAMiddleRow_data() {
        QTest::addColumn<int>("reach");
        QTest::newRow("waiting for the map") << 3;
        QTest::newRow("counted from a row") << 16'384;
    }

    void outsideChangeAroundAMiddleRow() {
        QFETCH(int, reach);
        createWithGaps();
        const int middle = static_cast<int>(storedNames().size()) / 2;
        RecordCursor cursor;
        cursor.setLookupReach(reach);
        openSlowly(cursor);
        QVERIFY(cursor.setBookmark(middle));
        TestDatabase::exec(path_,
                           u"DELETE FROM data WHERE rowid < 40; "
                           u"INSERT INTO data (rowid, CNAME) VALUES (150, 'outside')"_s);
        const QStringList names = storedNames();
        QVERIFY(cursor.setBookmark(middle + 1));
        QTRY_VERIFY(!cursor.locatingCurrentRow());
        QTRY_COMPARE(cursor.recordCount(), names.size());
        QCOMPARE(cursor.bookmark().value_or(-1), middle + 1);
        QCOMPARE(cursor.value(0), names.at(middle));
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names,
                       {middle - 1, middle, static_cast<int>(names.indexOf(u"outside"_s)) + 1});
    }

    void completingAtOnce() {
        createWithGaps();
        const QStringList names = storedNames();
        RecordCursor cursor;
        openSlowly(cursor);
        QVERIFY(cursor.completePositions());
        QVERIFY(cursor.positionsComplete());
        checkPositions(cursor, names, {1, 10, static_cast<int>(names.size())});
    }
};

QTEST_GUILESS_MAIN(tst_PositionBuild)
#include "tst_PositionBuild.moc"
