/*
 * Drives a RecordCursor through moves, searches, edits and failures, and holds its answers against
 * the file on disk. A typical test builds a file at path_, opens a cursor on it, makes its calls,
 * then compares the cursor's position and values and, where writes matter, the row count, text or
 * hash that TestDatabase takes from the file itself. Positions count from 1, with BOF and EOF as
 * places beside the rows. An edit stays pending from addNew or setValue until update stores it or
 * reload drops it. Slots ending in _data supply the rows that the slot of the same name fetches by
 * column name and type.
 */
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FindCriterion.h"
#include "RecordCursor.h"
#include "RequiredComponent.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::RecordCursor;
using Direction = corvilo::data::RecordCursor::Direction;

// The cursor over real SQLite files made by the fixture.
class tst_RecordCursor : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so a file left by one test is still in the folder when the
    // next one starts.
    QTemporaryDir dir_;
    // The same name for every test, so a test relies on TestDatabase::create to leave just the
    // rows it asked for, whatever was there before.
    QString path_;

    // A cursor opened over a file with `count` rows r1 .. rN.
    void openNumbered(RecordCursor& cursor, int count) {
        TestDatabase::create(path_, TestDatabase::numbered(count));
        // A failed QVERIFY returns from this helper only: the test is marked failed, but the
        // caller goes on with its next line.
        QVERIFY(cursor.open(path_));
    }

    // Column 0 holds the row's name, so it tells which row the cursor has really loaded,
    // independently of the bookmark. Off the rows it reads as empty text.
    static QString currentName(const RecordCursor& cursor) { return cursor.value(0); }

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row.
    void init() { path_ = dir_.filePath(u"data.mdb"_s); }

    // With no rows BOF and EOF hold together. Nothing can be bookmarked, stepped to or deleted,
    // and each such call has to fail without disturbing that state.
    void emptyTableHasNoCurrentRow() {
        RecordCursor cursor;
        openNumbered(cursor, 0);
        QVERIFY(cursor.bof());
        QVERIFY(cursor.eof());
        QVERIFY(!cursor.bookmark());
        QCOMPARE(cursor.recordCount(), 0);
        QVERIFY(!cursor.setBookmark(1));
        QVERIFY(!cursor.moveNext());
        // Going to the first row counts as done even when there is none; the flags, not the
        // result, tell that the table is empty.
        QVERIFY(cursor.moveFirst());
        QVERIFY(cursor.bof() && cursor.eof());
        QVERIFY(!cursor.deleteCurrent());
    }

    void movesWalkTheRowsInOrder() {
        RecordCursor cursor;
        openNumbered(cursor, 3);
        QCOMPARE(cursor.bookmark().value(), 1);
        QCOMPARE(currentName(cursor), u"r1"_s);
        // The fixture fills the later columns with the row name and the column number, so a value
        // taken from the wrong row or column shows up here.
        QCOMPARE(cursor.value(8), u"r1-8"_s);
        QVERIFY(cursor.moveNext());
        QCOMPARE(currentName(cursor), u"r2"_s);
        QVERIFY(cursor.moveLast());
        QCOMPARE(cursor.bookmark().value(), 3);
        // Stepping off the last row succeeds once and ends at EOF; only a further step from there
        // fails.
        QVERIFY(cursor.moveNext());
        QVERIFY(cursor.eof() && !cursor.bof());
        QVERIFY(!cursor.bookmark());
        QVERIFY(!cursor.moveNext());
        QVERIFY(cursor.moveFirst());
        // The mirror case: from row 1 a step back succeeds and sets BOF alone, which sets it apart
        // from an empty table, where both flags are set.
        QVERIFY(cursor.movePrevious());
        QVERIFY(cursor.bof() && !cursor.eof());
        QCOMPARE(cursor.value(0), QString());
    }

    void bookmarkOutOfRangeFailsAndStays_data() {
        QTest::addColumn<qint64>("position");
        QTest::newRow("zero") << qint64{0};
        QTest::newRow("negative") << qint64{-1};
        // The tests use five rows, so 6 is the nearest position that must be refused.
        QTest::newRow("past the end") << qint64{6};
        // Two to the 40th does not fit in 32 bits, and has to be refused just as 6 is.
        QTest::newRow("huge") << (qint64{1} << 40);
    }

    void bookmarkOutOfRangeFailsAndStays() {
        QFETCH(qint64, position);
        RecordCursor cursor;
        openNumbered(cursor, 5);
        // Starting on row 4 lets the checks below tell a cursor that stayed from one that fell
        // back to the first row.
        QVERIFY(cursor.setBookmark(4));
        const auto failed = cursor.setBookmark(position);
        QVERIFY(!failed);
        QVERIFY(!failed.error().isEmpty());
        QCOMPARE(cursor.bookmark().value(), 4);
        QCOMPARE(currentName(cursor), u"r4"_s);
    }

    void addNewThenSaveAppendsTheRow() {
        RecordCursor cursor;
        openNumbered(cursor, 2);
        QVERIFY(cursor.moveNext());
        QVERIFY(cursor.addNew());
        // The new row is not in the file yet, but the cursor counts as standing on a row, with all
        // its edits still to come.
        QVERIFY(!cursor.bof() && !cursor.eof());
        QCOMPARE(cursor.value(0), QString());
        QVERIFY(cursor.setValue(0, u"陳大文"_s));
        // The blanks at both ends are part of the value and must come back unchanged after the
        // reload.
        QVERIFY(cursor.setValue(5, u" 02-2345 6789 "_s));
        QCOMPARE(TestDatabase::countRows(path_), 2);  // nothing stored before Update
        QVERIFY(cursor.update());
        // A successful save leaves the cursor on the row just added: two rows before, so position
        // 3.
        QCOMPARE(cursor.bookmark().value(), 3);
        // Without a landing, reload returns to the first row, and later reads come from the file
        // instead of the edit just saved.
        QVERIFY(cursor.reload());
        QCOMPARE(cursor.bookmark().value(), 1);
        QVERIFY(cursor.moveLast());
        QCOMPARE(cursor.bookmark().value(), 3);
        QCOMPARE(cursor.value(0), u"陳大文"_s);
        QCOMPARE(cursor.value(5), u" 02-2345 6789 "_s);
        QCOMPARE(TestDatabase::countRows(path_), 3);
    }

    // A reload drops a pending edit and stands where it is asked to, reading one row and
    // telling the views once; a landing that does not exist leaves the cursor on the first
    // row and says so.
    void reloadLandsOnce_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("landing");  // 0 the first row, -9 the last, else a position
        QTest::addColumn<bool>("landed");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 3 << 0 << true << u"r1"_s;
        QTest::newRow("last") << 3 << -9 << true << u"r3"_s;
        QTest::newRow("a position") << 3 << 2 << true << u"r2"_s;
        QTest::newRow("past the end") << 3 << 4 << false << u"r1"_s;
        // Only 0 and -9 are special in this table, so -1 is passed on as a plain position and must
        // fail to land.
        QTest::newRow("before the first") << 3 << -1 << false << u"r1"_s;
        QTest::newRow("far before the first") << 3 << -5 << false << u"r1"_s;
        // This agrees with moveFirst, which also succeeds on an empty table. The last row of an
        // empty table, by contrast, counts as not landed.
        QTest::newRow("first of an empty table") << 0 << 0 << true << QString();
        QTest::newRow("last of an empty table") << 0 << -9 << false << QString();
    }

    void reloadLandsOnce() {
        QFETCH(int, rows);
        QFETCH(int, landing);
        QFETCH(bool, landed);
        QFETCH(QString, name);
        RecordCursor cursor;
        openNumbered(cursor, rows);
        // This pending row is what the reload has to discard: its text must not show as the
        // current name, and the file must keep its row count.
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(0, u"dropped"_s));
        // The spy and the read counter start after the edit, so the counts below belong to the
        // reload alone.
        QSignalSpy current(&cursor, &RecordCursor::currentChanged);
        const std::int64_t readsBefore = cursor.currentRowReads();
        const auto reloaded = cursor.reload(landing == 0    ? RecordCursor::Landing::first()
                                            : landing == -9 ? RecordCursor::Landing::last()
                                                            : RecordCursor::Landing::at(landing));
        QVERIFY(reloaded);
        // Two separate answers: the result itself says whether the file was reloaded, its landing
        // whether the wanted row was reached. Landing 4 with 3 rows gives true for the first and
        // false for the second, with the cursor on r1.
        QCOMPARE(bool(reloaded.landing), landed);
        QVERIFY(!cursor.hasPendingEdit());
        QCOMPARE(currentName(cursor), name);
        QCOMPARE(cursor.bof(), rows == 0);
        QCOMPARE(current.count(), 1);
        // Exactly one row is fetched even when the landing fails, so a reload must not load the
        // first row and then the target. An empty table has nothing to fetch.
        QCOMPARE(cursor.currentRowReads() - readsBefore, rows == 0 ? 0 : 1);
        QCOMPARE(TestDatabase::countRows(path_), rows);
    }

    void editWritesOnlyTheChangedColumn() {
        RecordCursor cursor;
        openNumbered(cursor, 3);
        QVERIFY(cursor.setBookmark(2));
        QVERIFY(cursor.setValue(6, u"new@mail.tw"_s));
        QVERIFY(cursor.update());
        // The reload makes the values below come from the file. It also moves the cursor back to
        // row 1, so the bookmark has to be set again.
        QVERIFY(cursor.reload());
        QVERIFY(cursor.setBookmark(2));
        QCOMPARE(cursor.value(6), u"new@mail.tw"_s);
        // A neighbouring column that was not edited must still hold the fixture's text after the
        // save.
        QCOMPARE(cursor.value(7), u"r2-7"_s);
        QCOMPARE(TestDatabase::countRows(path_), 3);
    }

    void valueOverTheLimitIsRefused_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("length");
        // Each length is the first one refused; the test later takes one less and expects it
        // stored, so the limits are 255 for column 0 and 65535 for column 8.
        QTest::newRow("name of 256") << 0 << 256;
        QTest::newRow("remark of 65536") << 8 << 65536;
    }

    void valueOverTheLimitIsRefused() {
        QFETCH(int, column);
        QFETCH(int, length);
        RecordCursor cursor;
        openNumbered(cursor, 2);
        // Taken before the refused save, so that the comparison further down proves the attempt
        // left no trace in the file, not merely no extra row.
        const QByteArray before = TestDatabase::fileHash(path_);
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(column, QString(length, u'字')));
        // The length is judged when saving: setValue took the overlong text, and only update turns
        // it down.
        QVERIFY(!cursor.update());
        QVERIFY(cursor.hasPendingEdit());  // still pending; the caller decides to cancel
        QVERIFY(cursor.reload());
        QVERIFY(!cursor.hasPendingEdit());
        QCOMPARE(cursor.recordCount(), 2);
        QCOMPARE(TestDatabase::countRows(path_), 2);
        QCOMPARE(TestDatabase::fileHash(path_), before);

        // The limit itself is accepted.
        QVERIFY(cursor.addNew());
        // This character is one QChar but three bytes in UTF-8. 255 of them take 765 bytes and
        // must still be accepted, so the limit counts characters, not stored bytes.
        QVERIFY(cursor.setValue(column, QString(length - 1, u'字')));
        QVERIFY(cursor.update());
        QCOMPARE(TestDatabase::countRows(path_), 3);
    }

    void readOnlyFileRefusesSaves() {
        TestDatabase::create(path_, TestDatabase::numbered(2));
        const bool readOnly = TestDatabase::makeReadOnly(path_);
        // Set up before any check or skip can leave the function, because the next tests write to
        // the same path.
        auto restore = qScopeGuard([this] { TestDatabase::makeWritable(path_); });
        if (!readOnly) {
            // Reached when the file could not be made read-only. The missing tool is asked about
            // first, so that the skip below speaks only of the file system.
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                      u"chattr (e2fsprogs)"_s);
            QSKIP("this file system cannot make a file refuse writes");
        }
        const QByteArray before = TestDatabase::fileHash(path_);
        RecordCursor cursor;
        // A file that refuses writes still opens and can be read; the refusal comes with update
        // and deleteCurrent.
        QVERIFY(cursor.open(path_));
        QCOMPARE(cursor.recordCount(), 2);
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(0, u"x"_s));
        QVERIFY(!cursor.update());
        // Drops the refused new row, so that the delete below is tried on the stored row r1.
        QVERIFY(cursor.reload());
        QCOMPARE(cursor.recordCount(), 2);
        QVERIFY(!cursor.deleteCurrent());
        QCOMPARE(cursor.recordCount(), 2);
        QCOMPARE(cursor.value(0), u"r1"_s);
        // Closing before the hash includes in the comparison anything that closing might write.
        cursor.close();
        QCOMPARE(TestDatabase::fileHash(path_), before);
    }

    void deleteRemovesTheRowAndKeepsPositions() {
        RecordCursor cursor;
        openNumbered(cursor, 8);
        QVERIFY(cursor.setBookmark(5));
        QVERIFY(cursor.deleteCurrent());
        // The count falls from 8 to 7 at once, before any reload.
        QCOMPARE(cursor.recordCount(), 7);
        QVERIFY(cursor.reload());
        QVERIFY(cursor.setBookmark(4));
        QCOMPARE(currentName(cursor), u"r4"_s);
        // Positions close up over the gap: with r5 gone, r4 keeps position 4 and r6 moves from 6
        // to 5.
        QVERIFY(cursor.setBookmark(5));
        QCOMPARE(currentName(cursor), u"r6"_s);
        QCOMPARE(TestDatabase::countRows(path_), 7);

        // A file with gaps in its rowids, reopened, keeps the same order.
        cursor.close();
        QVERIFY(cursor.open(path_));
        QCOMPARE(cursor.recordCount(), 7);
        // A position is a place in the order of rows, not a rowid, so the gap left by r5 must not
        // show after a fresh open either.
        QVERIFY(cursor.setBookmark(5));
        QCOMPARE(currentName(cursor), u"r6"_s);
        QVERIFY(cursor.moveLast());
        QCOMPARE(currentName(cursor), u"r8"_s);
    }

    void deletingTheOnlyRowLeavesAnEmptyTable() {
        RecordCursor cursor;
        openNumbered(cursor, 1);
        QVERIFY(cursor.deleteCurrent());
        QVERIFY(cursor.reload());
        QVERIFY(cursor.bof() && cursor.eof());
        QCOMPARE(cursor.recordCount(), 0);
    }

    void findWalksForwardThenBackward_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expected");  // position; 0 BOF, -1 EOF

        // By position: 1 Ann, 2 Bob, 3 Ann, 4 Cy, 5 Bob, 6 Ann. The expected values below follow
        // from this order, so changing the list means working them out again.
        const QStringList names{u"Ann"_s, u"Bob"_s, u"Ann"_s, u"Cy"_s, u"Bob"_s, u"Ann"_s};
        // A forward search begins with the current row. Row 1 matches as well, but the cursor
        // stands on 3, matches there and stays.
        QTest::newRow("the current row itself") << names << 3 << u"ename='Ann-1'"_s << 1 << 3;
        QTest::newRow("first match after") << names << 2 << u"cname='Ann'"_s << 1 << 3;
        // Cy is at 4, behind the start at 5, and the search does not wrap round to the beginning.
        QTest::newRow("none after: EOF") << names << 5 << u"cname='Cy'"_s << 1 << -1;
        // A start of -1 means EOF. Going back from there passes Ann at 6 and stops at Bob at 5.
        QTest::newRow("backward from EOF: last match")
            << names << -1 << u"cname='Bob'"_s << -1 << 5;
        QTest::newRow("backward from current") << names << 4 << u"cname='Bob'"_s << -1 << 2;
        QTest::newRow("none before: BOF") << names << 2 << u"cname='Cy'"_s << -1 << 0;
        QTest::newRow("letter case ignored") << names << 1 << u"CNAME='cY'"_s << 1 << 4;
        QTest::newRow("trailing blank counts") << names << 1 << u"cname='Cy '"_s << 1 << -1;
        QTest::newRow("partial value not found") << names << 1 << u"cname='Bo'"_s << 1 << -1;
        QTest::newRow("wildcards are literal") << names << 1 << u"cname='%'"_s << 1 << -1;
        QTest::newRow("underscore is literal") << names << 1 << u"cname='B_b'"_s << 1 << -1;
        QTest::newRow("backslash") << names << 1 << u"cname='\\'"_s << 1 << -1;
        QTest::newRow("empty text") << names << 1 << u"cname=''"_s << 1 << -1;
        // Longer than any value the cursor would store, yet still a valid search that simply finds
        // nothing.
        QTest::newRow("huge text")
            << names << 1 << (u"cname='"_s + QString(100'000, u'x') + u"'"_s) << 1 << -1;
        // A doubled quote stands for one quote, so the value sought is x' OR '1'='1 as plain text.
        // Taken as SQL it would match row 1; the expected result is EOF.
        QTest::newRow("injection stays literal")
            << names << 1 << u"cname='x'' OR ''1''=''1'"_s << 1 << -1;
        // The third column holds the name followed by -2, so this matches the row of Cy at
        // position 4.
        QTest::newRow("unsearched column works too") << names << 1 << u"sex='Cy-2'"_s << 1 << 4;
    }

    void findWalksForwardThenBackward() {
        QFETCH(QStringList, names);
        QFETCH(int, start);
        QFETCH(QString, criterion);
        QFETCH(int, direction);
        QFETCH(int, expected);

        std::vector<TestDatabase::Row> rows;
        for (const QString& name : names) rows.push_back(TestDatabase::row(name));
        TestDatabase::create(path_, rows);
        RecordCursor cursor;
        QVERIFY(cursor.open(path_));
        if (start == -1) {
            QVERIFY(cursor.moveLast());
            QVERIFY(cursor.moveNext());
        } else {
            QVERIFY(cursor.setBookmark(start));
        }
        // Finding nothing is still a success; the outcome lies in where the cursor ends, at EOF
        // going forward or BOF going backward.
        QVERIFY(cursor.find(criterion, direction == 1 ? Direction::Forward : Direction::Backward));
        if (expected == -1) {
            QVERIFY(cursor.eof());
        } else if (expected == 0) {
            QVERIFY(cursor.bof());
        } else {
            // The fallback -99 is no expected position, so a cursor that is off the rows fails as
            // an ordinary comparison.
            QCOMPARE(cursor.bookmark().value_or(-99), expected);
        }

        // The typed form, given the column and the text, ends on the same row.
        const auto parsed = corvilo::data::FindCriterion::parse(criterion).value();
        // The first search moved the cursor, so the second must be put back on the same start to
        // be comparable.
        if (start == -1) {
            QVERIFY(cursor.moveLast());
            QVERIFY(cursor.moveNext());
        } else {
            QVERIFY(cursor.setBookmark(start));
        }
        QVERIFY(cursor.find(parsed.column, parsed.value,
                            direction == 1 ? Direction::Forward : Direction::Backward));
        // Folds the three outcomes into the coding of the expected column: a position on a row, -1
        // at EOF, otherwise 0 for BOF.
        QCOMPARE(cursor.bookmark().value_or(cursor.eof() ? -1 : 0), expected);
    }

    void findRejectsBadCriteria_data() {
        QTest::addColumn<QString>("criterion");
        QTest::newRow("unknown column") << u"nick='a'"_s;
        QTest::newRow("unquoted") << u"cname=a"_s;
        QTest::newRow("two criteria") << u"cname='a' AND tp='1'"_s;
    }

    void findRejectsBadCriteria() {
        QFETCH(QString, criterion);
        RecordCursor cursor;
        openNumbered(cursor, 3);
        QVERIFY(cursor.setBookmark(2));
        // A criterion that cannot be understood is an error, unlike one without a match: the
        // cursor stays on row 2 and the message quotes the text it was given.
        const auto result = cursor.find(criterion, Direction::Forward);
        QVERIFY(!result);
        QVERIFY(result.error().contains(criterion));
        QCOMPARE(cursor.bookmark().value(), 2);
    }

    void requerySeesAnotherConnectionsChanges() {
        RecordCursor cursor;
        openNumbered(cursor, 3);
        TestDatabase::exec(
            path_,
            u"INSERT INTO data (CNAME) VALUES ('elsewhere'); DELETE FROM data WHERE CNAME = 'r1'"_s);
        QCOMPARE(cursor.recordCount(), 3);  // not before a requery
        QVERIFY(cursor.reload());
        // One row added and one removed leave the count at 3, so only the names below can show
        // that the reload saw the change.
        QCOMPARE(cursor.recordCount(), 3);
        QCOMPARE(currentName(cursor), u"r2"_s);
        QVERIFY(cursor.moveLast());
        QCOMPARE(currentName(cursor), u"elsewhere"_s);
    }

    void fileDeletedOrReplacedUnderTheCursorRefusesWrites_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced") << true;
    }

    void fileDeletedOrReplacedUnderTheCursorRefusesWrites() {
        QFETCH(bool, replace);
        RecordCursor cursor;
        openNumbered(cursor, 3);
        const QString moved = path_ + u".moved"_s;
        // QFile::rename does not overwrite an existing file, so a leftover from an earlier data
        // row has to go first.
        QFile::remove(moved);
        // The cursor still has the file open under its old name. The name now leads nowhere or, in
        // the second case, to a different file with five rows.
        QVERIFY(QFile::rename(path_, moved));
        if (replace) TestDatabase::create(path_, TestDatabase::numbered(5));

        // A save would land in a file no one can reach by its name any more.
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(0, u"lost?"_s));
        const auto saved = cursor.update();
        QVERIFY(!saved);
        QVERIFY2(saved.error().contains(path_), qPrintable(saved.error()));
        // The refused save must not have reached the renamed file through the connection that is
        // still open.
        QCOMPARE(TestDatabase::countRows(moved), 3);

        // Reopening picks up whatever file the name holds now, or reports its absence.
        const auto reopened = cursor.reload();
        QCOMPARE(bool(reopened), replace);
        // With a replacement the cursor shows its five rows; without one the reload fails and the
        // cursor holds no rows, not the three it knew before.
        QCOMPARE(cursor.recordCount(), replace ? 5 : 0);

        // Once the file is back, the cursor recovers.
        if (!replace) {
            QVERIFY(QFile::rename(moved, path_));
            // The same cursor object is used again without a call to open, so a failed reload must
            // leave it able to find the file later.
            QVERIFY(cursor.reload());
            QCOMPARE(cursor.recordCount(), 3);
            QVERIFY(cursor.addNew());
            QVERIFY(cursor.setValue(0, u"after"_s));
            QVERIFY(cursor.update());
            QCOMPARE(TestDatabase::countRows(path_), 4);
        }
    }

    void rowTheFileCannotGiveIsReported() {
        RecordCursor cursor;
        // Enough rows to fill many pages, so that cutting the file to a quarter takes the last row
        // with it.
        openNumbered(cursor, 3000);
        // The file loses its end under the open cursor (the same file, so no reopen).
        QFile file(path_);
        QVERIFY(file.resize(file.size() / 4));
        // The move and the read are separate: the cursor does reach position 3000, but the result
        // reports that the row could not be read, and its values are empty.
        const auto moved = cursor.moveLast();
        QVERIFY2(!moved, "a row read from a damaged file must not pass for an empty contact");
        QVERIFY(moved.error().contains(u"讀取"_s));
        QCOMPARE(cursor.value(0), QString());
        QVERIFY(cursor.eof() == false && cursor.bookmark() == 3000);  // moved, and consistent
    }

    void viewsAreTold() {
        RecordCursor cursor;
        openNumbered(cursor, 3);
        QSignalSpy current(&cursor, &RecordCursor::currentChanged);
        QSignalSpy reset(&cursor, &RecordCursor::rowsReset);
        QSignalSpy removed(&cursor, &RecordCursor::rowRemoved);
        QSignalSpy inserted(&cursor, &RecordCursor::rowInserted);
        QVERIFY(cursor.moveNext());
        QCOMPARE(current.count(), 1);
        // The cursor's own changes name the row; only a reload resets.
        QVERIFY(cursor.deleteCurrent());
        QCOMPARE(removed.count(), 1);
        // The signal carries the position the row had, 2, and the cursor then stands on r3, which
        // has moved up into that place.
        QCOMPARE(removed.at(0).at(0).toLongLong(), 2);
        QCOMPARE(currentName(cursor), u"r3"_s);
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(0, u"new"_s));
        QVERIFY(cursor.update());
        QCOMPARE(inserted.count(), 1);
        // Three rows less one deleted plus one added put the new row at position 3.
        QCOMPARE(inserted.at(0).at(0).toLongLong(), 3);
        QVERIFY(cursor.reload());
        // Nothing but the cursor itself has changed the file so far, so this reload has no reason
        // to reset the views. The delete over another connection below gives it one.
        QCOMPARE(reset.count(), 0);
        TestDatabase::exec(path_, u"DELETE FROM data WHERE CNAME = 'r1'"_s);
        QVERIFY(cursor.reload());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(cursor.recordCount(), 2);
    }

    void invalidUtf8IsShownAndNotRewritten() {
        TestDatabase::create(path_, TestDatabase::numbered(1));
        // FF and FE never occur in valid UTF-8, while 41 is the letter A. The cast stores the
        // bytes as text without checking them.
        TestDatabase::exec(path_, u"UPDATE data SET ADDRESS = CAST(X'FF41FE' AS TEXT)"_s);
        RecordCursor cursor;
        QVERIFY(cursor.open(path_));
        QVERIFY(cursor.value(4).contains(u'A'));
        // Only the name is edited. Writing the address back from its decoded form would replace
        // the two invalid bytes, which the hex query below would reveal.
        QVERIFY(cursor.setValue(0, u"renamed"_s));
        QVERIFY(cursor.update());
        cursor.close();
        // The untouched column still holds exactly the bytes FF 41 FE.
        QCOMPARE(TestDatabase::queryText(path_, u"SELECT hex(ADDRESS) || '/' || CNAME FROM data"_s),
                 u"FF41FE/renamed"_s);
    }

    void badDataFilesFailCleanlyAndStayUnchanged_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sql");
        // SQLite takes an empty file for a valid database without tables, so the refusal has to
        // come from looking for the table.
        QTest::newRow("0 bytes") << QByteArray() << QString();
        QTest::newRow("random bytes") << QByteArray(8192, '\x5a') << QString();
        QTest::newRow("text file") << QByteArray("CNAME,ENAME\nAnn,Ann\n") << QString();
        // This content is a marker, not file data: the test sees it and cuts a real database to a
        // third.
        QTest::newRow("truncated database") << QByteArray("truncate") << QString();
        QTest::newRow("another schema") << QByteArray() << u"CREATE TABLE people (name TEXT)"_s;
        QTest::newRow("missing column")
            << QByteArray()
            << u"CREATE TABLE data (CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ)"_s;
        // The first two columns are swapped. Values are addressed by number, so with this table
        // column 0 would give ENAME in place of CNAME.
        QTest::newRow("wrong order")
            << QByteArray()
            << u"CREATE TABLE data (ENAME, CNAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK)"_s;
    }

    void badDataFilesFailCleanlyAndStayUnchanged() {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        if (content == "truncate") {
            TestDatabase::create(path_, TestDatabase::numbered(2000));
            QFile file(path_);
            QVERIFY(file.resize(file.size() / 3));
        } else {
            QFile file(path_);
            // Truncating clears whatever an earlier test left at this path before the new content
            // goes in.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            file.close();
            if (!sql.isEmpty()) TestDatabase::exec(path_, sql);
        }
        // Measured after the setup is complete, so that any difference later comes from the
        // cursor.
        const QByteArray before = TestDatabase::fileHash(path_);
        const qint64 sizeBefore = QFileInfo(path_).size();

        RecordCursor cursor;
        const auto opened = cursor.open(path_);
        QVERIFY(!opened);
        QVERIFY2(opened.error().contains(path_), qPrintable(opened.error()));
        QVERIFY(cursor.bof() && cursor.eof());
        QCOMPARE(cursor.recordCount(), 0);
        // After a failed open the cursor must remain usable as an object: calls return failures,
        // and close is still allowed.
        QVERIFY(!cursor.addNew());
        QVERIFY(!cursor.find(u"cname='x'"_s, Direction::Forward));
        cursor.close();
        QCOMPARE(TestDatabase::fileHash(path_), before);
        QCOMPARE(QFileInfo(path_).size(), sizeBefore);
        // A journal file beside the data would mean that a write had been started on a file that
        // was refused.
        QVERIFY(!QFile::exists(path_ + u"-journal"_s));
    }

    void missingFileIsNotCreated() {
        RecordCursor cursor;
        // SQLite can create a missing file on opening, so the second check matters as much as the
        // failure: a mistyped path must not leave a new file behind.
        QVERIFY(!cursor.open(dir_.filePath(u"nothing-here.mdb"_s)));
        QVERIFY(!QFile::exists(dir_.filePath(u"nothing-here.mdb"_s)));
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RecordCursor)
#include "tst_RecordCursor.moc"
