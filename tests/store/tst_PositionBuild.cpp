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

    // A position is counted at once only within three rows of a known one.
    void openFar(RecordCursor& cursor) {
        cursor.setLookupReach(3);
        openSlowly(cursor);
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
        QVERIFY(cursor.reload());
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
        QVERIFY(cursor.reload());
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

    // A search whose row lies farther from every known position than a move may count:
    // the row shows at once and its position follows between events; meanwhile a read of
    // the Bookmark counts it, and no view is given a number that is not the row's.
    void farSearchCountsItsPositionBetweenEvents_data() {
        QTest::addColumn<int>("quarters");
        QTest::newRow("middle, counted from the map's end") << 2;
        QTest::newRow("three quarters, counted back from the last row") << 3;
    }

    void farSearchCountsItsPositionBetweenEvents() {
        QFETCH(int, quarters);
        createWithGaps();
        const QStringList names = storedNames();
        const int far = static_cast<int>(names.size()) * quarters / 4;
        RecordCursor cursor;
        openFar(cursor);
        QSignalSpy counted(&cursor, &RecordCursor::positionCounted);
        QVERIFY(cursor.find(0, names.at(far - 1), Direction::Forward));
        QVERIFY(cursor.countingPosition());
        QCOMPARE(cursor.value(0), names.at(far - 1));
        QVERIFY(!cursor.bof() && !cursor.eof());
        QCOMPARE(cursor.knownBookmark(), std::nullopt);
        while (cursor.countingPosition()) {
            QCOMPARE(cursor.bookmark().value_or(-1), far);
            QCoreApplication::processEvents();
        }
        QCOMPARE(counted.count(), 1);
        QCOMPARE(counted.first().at(1).toLongLong(), far);
        QCOMPARE(cursor.knownBookmark().value_or(-1), far);
        QCOMPARE(cursor.value(0), names.at(far - 1));
        QVERIFY(!cursor.positionsComplete());
        QVERIFY(cursor.moveNext());
        QCOMPARE(cursor.value(0), names.at(far));
        QCOMPARE(cursor.bookmark().value_or(-1), far + 1);
    }

    // Next and Previous from a row whose position is still being counted step by rowid, and
    // the position they land on is counted as well.
    void movesWhileCounting() {
        createWithGaps();
        const QStringList names = storedNames();
        const int far = static_cast<int>(names.size()) / 2;
        RecordCursor cursor;
        openFar(cursor);
        QVERIFY(cursor.find(0, names.at(far - 1), Direction::Forward));
        QVERIFY(cursor.countingPosition());
        QVERIFY(cursor.moveNext());
        QVERIFY(cursor.moveNext());
        QVERIFY(cursor.movePrevious());
        QCOMPARE(cursor.value(0), names.at(far));
        QCOMPARE(cursor.bookmark().value_or(-1), far + 1);
        QTRY_VERIFY(!cursor.countingPosition());
        QCOMPARE(cursor.knownBookmark().value_or(-1), far + 1);
    }

    // A change and a delete of the row found, before its position is known: each lands on
    // that row alone; after the delete the views read the rows again (its position is not
    // known to tell them which went) and the cursor stands on the next row.
    void changeAndDeleteWhileCounting() {
        createWithGaps();
        QStringList names = storedNames();
        const int far = static_cast<int>(names.size()) / 2;
        RecordCursor cursor;
        openFar(cursor);
        QVERIFY(cursor.find(0, names.at(far - 1), Direction::Forward));
        QVERIFY(cursor.countingPosition());
        QVERIFY(cursor.setValue(0, u"changed"_s));
        QVERIFY(cursor.update());
        names[far - 1] = u"changed"_s;
        QCOMPARE(storedNames(), names);
        QCOMPARE(cursor.value(0), u"changed"_s);

        QVERIFY(cursor.find(0, names.at(far + 1), Direction::Forward));
        QVERIFY(cursor.countingPosition());
        QSignalSpy reset(&cursor, &RecordCursor::rowsReset);
        QSignalSpy removed(&cursor, &RecordCursor::rowRemoved);
        QVERIFY(cursor.deleteCurrent());
        names.removeAt(far + 1);
        QCOMPARE(storedNames(), names);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(cursor.recordCount(), names.size());
        QCOMPARE(cursor.value(0), names.at(far + 1));
        QCOMPARE(cursor.bookmark().value_or(-1), far + 2);
        QTRY_VERIFY(!cursor.countingPosition());
        QCOMPARE(cursor.knownBookmark().value_or(-1), far + 2);
        QTRY_VERIFY(cursor.positionsComplete());
        checkPositions(cursor, names, {1, far, far + 2, static_cast<int>(names.size())});
    }

    // Another program deletes and adds rows before the row found while its position is
    // being counted: the count begins again in the file as it is now, and the Bookmark read
    // meanwhile is the row's position in that file.
    void outsideChangeWhileCounting() {
        createWithGaps();
        const QStringList before = storedNames();
        const QString found = before.at(before.size() * 3 / 4);
        RecordCursor cursor;
        openFar(cursor);
        QVERIFY(cursor.find(0, found, Direction::Forward));
        QVERIFY(cursor.countingPosition());
        TestDatabase::exec(path_,
                           u"DELETE FROM data WHERE rowid < 40 OR rowid BETWEEN 200 AND 205; "
                           u"INSERT INTO data (rowid, CNAME) VALUES (150, 'outside'); "
                           u"INSERT INTO data (CNAME) VALUES ('outside last')"_s);
        const QStringList names = storedNames();
        const int now = static_cast<int>(names.indexOf(found)) + 1;
        QCOMPARE(cursor.bookmark().value_or(-1), now);
        QSignalSpy counted(&cursor, &RecordCursor::positionCounted);
        QTRY_VERIFY(!cursor.countingPosition());
        QCOMPARE(cursor.recordCount(), names.size());
        QCOMPARE(cursor.value(0), found);
        QCOMPARE(cursor.knownBookmark().value_or(-1), now);
        QVERIFY(!counted.isEmpty());
        QCOMPARE(counted.last().at(1).toLongLong(), now);
    }

    // The current row, followed after another program's change, is counted between events
    // when it lies far from every known position; a row deleted by that program leaves the
    // cursor on the next one.
    void followingTheCurrentRowAfterAnOutsideChange_data() {
        QTest::addColumn<bool>("deleteCurrent");
        QTest::newRow("row kept") << false;
        QTest::newRow("row deleted") << true;
    }

    void followingTheCurrentRowAfterAnOutsideChange() {
        QFETCH(bool, deleteCurrent);
        createWithGaps();
        const QStringList before = storedNames();
        const int middle = static_cast<int>(before.size()) / 2;
        RecordCursor cursor;
        openSlowly(cursor);
        QVERIFY(cursor.setBookmark(middle));  // counted from the map's end at once
        cursor.setLookupReach(3);
        const QString standing = before.at(middle - (deleteCurrent ? 0 : 1));
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid < 60 OR CNAME = '%1'"_s.arg(
                                      deleteCurrent ? before.at(middle - 1) : u"none"_s));
        const QStringList names = storedNames();
        const int now = static_cast<int>(names.indexOf(standing)) + 1;
        // What the views are shown when they are told to read the rows again.
        std::optional<QString> shown;
        bool counting = false;
        connect(&cursor, &RecordCursor::rowsReset, this, [&] {
            shown = cursor.value(0);
            counting = cursor.countingPosition();
        });
        QTRY_VERIFY(shown.has_value());
        QCOMPARE(*shown, standing);
        QVERIFY(counting);
        QCOMPARE(cursor.bookmark().value_or(-1), now);
        QTRY_VERIFY(!cursor.countingPosition());
        QCOMPARE(cursor.knownBookmark().value_or(-1), now);
        QCOMPARE(cursor.value(0), standing);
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
