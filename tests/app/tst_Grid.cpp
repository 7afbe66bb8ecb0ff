/*
 * Exercises the browse grid, its table model and browse mode against a real record cursor on a
 * temporary data file. Before each test a fresh cursor, window, grid, set of three menu actions
 * and browse mode are built; the test then creates numbered rows and opens the cursor over them.
 * Cursor moves are expected to show up in the grid, and clicks and keys in the grid to move the
 * cursor, so tests drive one side and check the other. The window's status line is replaced by a
 * string and a write counter, filled by the callback that browse mode receives.
 */
#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "BrowseMode.h"
#include "ContactColumns.h"
#include "DataGrid.h"
#include "Fonts.h"
#include "PositionText.h"
#include "RecordCursor.h"
#include "RecordTableModel.h"
#include "TestDatabase.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::kColumnNames;
using corvilo::data::RecordCursor;

namespace {

// The headings Browse has to set, by column index. Before it runs, the model gives the database
// column names instead.
const QStringList kHeadings{u"中文姓名"_s, u"英文姓名"_s, u"性別"_s,    u"出生日期"_s, u"地址"_s,
                            u"電話號碼"_s, u"電郵"_s,     u"ICQ號碼"_s, u"備註"_s};
// Matched by index with kHeadings. Columns 4 and 8 are each wider than the whole 343-pixel grid.
const QList<int> kWidths{150, 150, 100, 100, 1000, 100, 150, 100, 1000};

}  // namespace

// The browse grid over a real data file, on a window that stands in for the main window:
// the grid at 10,14 over the record view, the three Edit menu items and a status line.
class tst_Grid : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so tests share the directory and init gives each the same
    // file path.
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<RecordCursor> cursor_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child, like the actions in editItems_. These pointers are stale
    // between cleanup and the next init.
    DataGrid* grid_ = nullptr;
    std::array<QAction*, 3> editItems_{};
    std::unique_ptr<BrowseMode> browse_;
    QString status_;
    // Counts every call of the callback, including those that leave the text as it was.
    int statusWrites_ = 0;

    // When there is no position text, as with an empty table, the old status stays but the write
    // is still counted.
    void showRecordPosition() {
        ++statusWrites_;
        if (const auto text = corvilo::mainModule::positionText(*cursor_)) status_ = *text;
    }

    // The opening write is taken off the counter again, so statusWrites_ afterwards counts only
    // what browsing causes.
    void openOver(int rows) {
        TestDatabase::create(path_, TestDatabase::numbered(rows));
        QVERIFY(cursor_->open(path_));
        showRecordPosition();
        statusWrites_ = 0;
    }

    QTableView* view() const { return grid_->view(); }
    // Zero-based row of the view's current cell, or -1 when the view has none.
    int gridRow() const {
        return view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    }
    // Positions count from 1 while grid rows count from 0, so grid row 3 is position 4. Without a
    // bookmark this gives -1.
    std::int64_t position() const { return cursor_->bookmark().value_or(-1); }

    // All three items must agree. With a mixed state both editItemsEnabled(true) and
    // editItemsEnabled(false) are false, so neither can be replaced by negating the other.
    bool editItemsEnabled(bool enabled) const {
        return std::all_of(editItems_.begin(), editItems_.end(),
                           [enabled](const QAction* item) { return item->isEnabled() == enabled; });
    }

    // A row scrolled away still has a rectangle, only outside the viewport, so a non-empty cell is
    // not enough. The middle of the row's first cell must lie inside.
    bool rowIsInView(int row) const {
        const QRect cell = view()->visualRect(grid_->model()->index(row, 0));
        return !cell.isEmpty() && view()->viewport()->rect().contains(cell.center());
    }

    // The click goes to the viewport, which is where an item view receives its mouse events. The
    // row must already be scrolled into view for the click to hit it.
    void chooseRow(int row) {
        const QRect cell = view()->visualRect(grid_->model()->index(row, 1));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // What the window system delivers for a double-click. QTest::mouseDClick of Qt 6.4 does
    // not reliably reach an item view's double-click handler.
    void doubleClick(QPoint at) {
        QWidget* target = view()->viewport();
        // The held buttons are the state after the event, hence none on a release. sendEvent
        // delivers before it returns, so the event can live on the stack.
        const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(u"data.mdb"_s);
        cursor_ = std::make_unique<RecordCursor>();
        window_ = std::make_unique<QWidget>();
        window_->resize(360, 480);
        grid_ = new DataGrid(*cursor_, window_.get());
        // A size unlike the one Browse sets, so that the geometry checks can only pass if Browse
        // really resized the grid.
        grid_->setGeometry(10, 14, 42, 25);
        // Without an explicit hide, showing the window would show its child grid too.
        grid_->hide();
        BrowseMode::EditItems items;
        for (size_t i = 0; i < editItems_.size(); ++i) {
            editItems_[i] = new QAction(window_.get());
            items[i] = editItems_[i];
        }
        browse_ = std::make_unique<BrowseMode>(*grid_, items, [this] { showRecordPosition(); });
        // A marker that stays in place until a position text is written, so a missing write can be
        // seen.
        status_ = u"(not written)"_s;
        statusWrites_ = 0;
        window_->show();
        // Clicks, focus and cell rectangles are only meaningful once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Users go before what they use: browse_ refers to the grid, which window_ deletes, and the
    // grid was built on the cursor.
    void cleanup() {
        browse_.reset();
        window_.reset();
        cursor_.reset();
    }

    void modelPassesTheModelTester() {
        openOver(40);
        RecordTableModel model(*cursor_);
        // Attached before the edits, the tester checks the model's signals and row counts through
        // each change and reports a breach as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 40);
        QVERIFY(cursor_->moveLast());
        QVERIFY(cursor_->setBookmark(7));
        QVERIFY(cursor_->deleteCurrent());
        QCOMPARE(model.rowCount(), 39);
        QVERIFY(cursor_->addNew());
        QVERIFY(cursor_->setValue(0, u"新來的"_s));
        QVERIFY(cursor_->update());
        QCOMPARE(model.rowCount(), 40);
        // One of 40 rows was deleted, leaving 39, so the added row is the last, at index 39.
        QCOMPARE(model.index(39, 0).data().toString(), u"新來的"_s);
        QVERIFY(model.setHeaderData(2, Qt::Horizontal, u"性別"_s));
        QVERIFY(cursor_->reload());
        // The model stays attached while its cursor closes and opens again, and must come back
        // with the same 40 rows.
        cursor_->close();
        QVERIFY(cursor_->open(path_));
        QCOMPARE(model.rowCount(), 40);
    }

    // The cursor's own save and delete name the row to the model's views; only a change
    // by another program resets them. Each is seen by the shown grid's view as well.
    void modelTellsExactlyWhatChanged() {
        openOver(8);
        // A hidden grid's view holds no rows, so the grid is shown first for the view to take
        // part.
        grid_->show();
        QCOMPARE(view()->model(), grid_->model());
        const RecordTableModel& model = *grid_->model();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        QVERIFY(cursor_->setBookmark(3));
        QVERIFY(cursor_->deleteCurrent());
        QCOMPARE(removed.count(), 1);
        // The signal's arguments are parent, first and last. Position 3 is row 2, so both ends are
        // 2, and r4 moves up into that row.
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        QCOMPARE(model.index(2, 0).data().toString(), u"r4"_s);

        QVERIFY(cursor_->addNew());
        QVERIFY(cursor_->setValue(0, u"新來的"_s));
        QVERIFY(cursor_->update());
        QCOMPARE(inserted.count(), 1);
        // Seven of the eight rows are left after the delete, so the new one is appended at index
        // 7.
        QCOMPARE(inserted.at(0).at(1).toInt(), 7);
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.index(7, 0).data().toString(), u"新來的"_s);
        QCOMPARE(view()->verticalHeader()->count(), 8);

        // The save's reloads change nothing when no one else wrote.
        QVERIFY(cursor_->reload());
        QCOMPARE(reset.count(), 0);

        // Written past the cursor, which learns of it only through the reload that follows.
        TestDatabase::exec(path_, u"DELETE FROM data WHERE CNAME = 'r1'"_s);
        QVERIFY(cursor_->reload());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 7);
        QCOMPARE(model.index(0, 0).data().toString(), u"r2"_s);
        // Still just the one insert and one removal from before: the outside change came as a
        // reset alone, with no row signals beside it.
        QCOMPARE(inserted.count() + removed.count(), 2);
    }

    // Hidden, the grid's view holds no rows, so its row header keeps nothing per record.
    void hiddenGridHoldsNoRows() {
        openOver(50);
        QVERIFY(!grid_->isVisible());
        QCOMPARE(view()->verticalHeader()->count(), 0);
        QCOMPARE(grid_->model()->rowCount(), 50);
        browse_->Browse();
        QCOMPARE(view()->verticalHeader()->count(), 50);
        QVERIFY(cursor_->setBookmark(20));
        QCOMPARE(gridRow(), 19);
        grid_->hide();
        QCOMPARE(view()->verticalHeader()->count(), 0);
        QVERIFY(cursor_->deleteCurrent());
        browse_->Browse();
        QCOMPARE(view()->verticalHeader()->count(), 49);
        // The record at position 20 was deleted while the grid was hidden. The next Browse shows
        // 49 rows and again selects row 19, the cursor's place after the delete.
        QCOMPARE(gridRow(), 19);
    }

    void modelShowsTheCursorRows() {
        openOver(12);
        const RecordTableModel& model = *grid_->model();
        QCOMPARE(model.rowCount(), 12);
        QCOMPARE(model.columnCount(), 9);
        // First, middle and last row. Column 0 holds the bare name and the others add their index,
        // so row 5 column 3 reads r6-3.
        for (int row : {0, 5, 11}) {
            for (int column = 0; column < 9; ++column) {
                const QString expected =
                    column == 0 ? u"r%1"_s.arg(row + 1) : u"r%1-%2"_s.arg(row + 1).arg(column);
                QCOMPARE(model.index(row, column).data().toString(), expected);
            }
        }
        // Until the grid is set up the headings are the column names.
        for (int column = 0; column < 9; ++column) {
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(),
                     kColumnNames[static_cast<size_t>(column)].toString());
        }
        // A stored NULL shows as an empty text.
        TestDatabase::exec(path_, u"UPDATE data SET SEX = NULL WHERE rowid = 2"_s);
        QVERIFY(cursor_->reload());
        // Compared as a QVariant holding a string: an invalid QVariant would convert to the same
        // empty text but fail here.
        QCOMPARE(model.index(1, 2).data(), QVariant(QString()));
    }

    // Rows farther beyond the part of a file with gaps mapped so far than a lookup counts
    // show empty, never another row's text, and fill in once the build has counted to them.
    void rowsBeyondTheMapFillInAsItGrows() {
        TestDatabase::create(path_, TestDatabase::numbered(300));
        // Leaves 270 of 300 rows, so position and rowid drift apart: nine rows remain in every ten
        // rowids, which puts row 200 at rowid 223, not 201.
        TestDatabase::exec(path_, u"DELETE FROM data WHERE rowid % 10 = 0"_s);
        // Small slices and a short reach keep row 200 out of range of a direct lookup, so the
        // first read has to come back empty.
        cursor_->setBuildSliceRows(7);
        cursor_->setLookupReach(3);
        QVERIFY(cursor_->open(path_));
        RecordTableModel model(*cursor_);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int row = 200;
        const QString stored = TestDatabase::queryText(
            path_, u"SELECT CNAME FROM data ORDER BY rowid LIMIT 1 OFFSET %1"_s.arg(row));
        QCOMPARE(model.index(row, 0).data().toString(), QString());
        QCOMPARE(model.index(0, 0).data().toString(), u"r1"_s);
        QSignalSpy filled(&model, &QAbstractItemModel::dataChanged);
        // The build counts toward the row asked for before it maps the rest: a few steps
        // back from the last row, far fewer than the map needs.
        for (int i = 0; i < 1000 && model.index(row, 0).data().toString().isEmpty(); ++i)
            QCoreApplication::processEvents();
        QCOMPARE(model.index(row, 0).data().toString(), stored);
        // The signal is what makes a view draw the row again once its text is known.
        QVERIFY(!filled.isEmpty());
        // The row filled in while the map was still unfinished, which shows that the build went
        // toward the requested row first.
        QVERIFY(!cursor_->positionsComplete());
        QTRY_VERIFY(cursor_->positionsComplete());
        QCOMPARE(model.index(row, 0).data().toString(), stored);
    }

    void gridIsReadOnly() {
        openOver(3);
        browse_->Browse();
        RecordTableModel* model = grid_->model();
        const QModelIndex cell = model->index(1, 0);
        QVERIFY(!(model->flags(cell) & Qt::ItemIsEditable));
        QVERIFY(!model->setData(cell, u"x"_s));
        chooseRow(1);
        QTest::keyClick(view(), Qt::Key_F2);
        QTest::keyClicks(view(), u"xyz"_s);
        // Comes after the key presses because a double-click on a row also ends browsing and hides
        // the grid.
        doubleClick(view()->visualRect(cell).center());
        // A text cell under edit would have a line edit inside the view, so finding none means no
        // gesture opened an editor.
        QVERIFY(!view()->findChild<QLineEdit*>());
        QCOMPARE(cell.data().toString(), u"r2"_s);
        QCOMPARE(view()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view()->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // The grid stays hidden, so no view adds fetches of its own to the count. The last check needs
    // kCachedRows to be below 3000; otherwise row 0 would still be cached and the count would stay
    // at 3000.
    void cacheStaysBounded() {
        openOver(3000);
        const RecordTableModel& model = *grid_->model();
        for (int row = 0; row < 3000; ++row)
            QCOMPARE(model.index(row, 0).data().toString(), u"r%1"_s.arg(row + 1));
        QCOMPARE(model.rowsFetched(), 3000);
        QVERIFY(model.cachedRowCount() <= RecordTableModel::kCachedRows);
        // A row read again from the cache costs no fetch; an evicted one is read afresh.
        QCOMPARE(model.index(2999, 3).data().toString(), u"r3000-3"_s);
        QCOMPARE(model.rowsFetched(), 3000);
        QCOMPARE(model.index(0, 3).data().toString(), u"r1-3"_s);
        QCOMPARE(model.rowsFetched(), 3001);
    }

    void browseSetsUpTheGrid_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty table") << 0;
        QTest::newRow("five rows") << 5;
    }

    void browseSetsUpTheGrid() {
        QFETCH(int, rows);
        openOver(rows);
        browse_->Browse();
        QVERIFY(grid_->isVisible());
        QVERIFY(browse_->isBrowsing());
        QCOMPARE(grid_->caption(), u"Corvilo資料瀏覽"_s);
        QCOMPARE(grid_->geometry(), QRect(10, 14, 343, 437));
        QCOMPARE(grid_->columnCount(), 9);
        QCOMPARE(view()->horizontalHeader()->count(), 9);
        for (int column = 0; column < 9; ++column) {
            QCOMPARE(grid_->columnCaption(column), kHeadings[column]);
            QCOMPARE(grid_->columnWidth(column), kWidths[column]);
        }
        QCOMPARE(view()->model()->rowCount(), rows);
        // Browsing opens on the cursor's row, here the first. An empty table has no row to select.
        QCOMPARE(gridRow(), rows ? 0 : -1);
        QVERIFY(editItemsEnabled(false));
        // Browse must not touch the status line; only returning from the grid writes it.
        QCOMPARE(statusWrites_, 0);
        QCOMPARE(QApplication::focusWidget(), view());
        // The Ming face at 9 points, as pixels at 96 dots per inch.
        for (const QFont& font :
             {grid_->font(), view()->font(), view()->horizontalHeader()->font()}) {
            QCOMPARE(font.families(), corvilo::platform::Fonts::mingFamilies());
            // 9 points at 72 to the inch are 9 * 96 / 72 = 12 pixels.
            QCOMPARE(font.pixelSize(), 12);
        }
    }

    // Return does call the status callback, but an empty table has no position text, so the text
    // set by hand has to survive the one counted write.
    void returnFromEmptyTableLeavesTheStatusLine() {
        openOver(0);
        status_ = u"資料: 3 of 3"_s;
        browse_->Browse();
        QTest::keyClick(view(), Qt::Key_Return);
        QVERIFY(!grid_->isVisible());
        QVERIFY(!browse_->isBrowsing());
        QCOMPARE(statusWrites_, 1);
        QCOMPARE(status_, u"資料: 3 of 3"_s);
        QVERIFY(editItemsEnabled(true));
    }

    // A second Browse is a full reset, not a no-op: column widths, size, caption and the disabled
    // menu items all return to their browsing state.
    void browseAgainWhileShownResetsTheGrid() {
        openOver(4);
        browse_->Browse();
        view()->horizontalHeader()->resizeSection(4, 260);
        view()->horizontalHeader()->resizeSection(0, 40);
        grid_->resize(200, 200);
        grid_->setCaption(u"changed"_s);
        for (QAction* item : editItems_) item->setEnabled(true);  // whatever else did
        browse_->Browse();
        QVERIFY(grid_->isVisible());
        QCOMPARE(grid_->caption(), u"Corvilo資料瀏覽"_s);
        QCOMPARE(grid_->geometry(), QRect(10, 14, 343, 437));
        QCOMPARE(grid_->columnWidth(4), 1000);
        QCOMPARE(grid_->columnWidth(0), 150);
        QVERIFY(editItemsEnabled(false));
    }

    void rowChosenInTheGridIsCurrentAfterReturn_data() {
        QTest::addColumn<int>("gesture");  // 0 double-click, 1 Return, 2 keypad Enter
        QTest::newRow("double-click") << 0;
        QTest::newRow("Return") << 1;
        QTest::newRow("Enter") << 2;
    }

    // The click on row 3 gives position 4 and the Down key position 5. The status still reads 1 of
    // 9 until one of the three gestures closes the grid, and then 5 of 9.
    void rowChosenInTheGridIsCurrentAfterReturn() {
        QFETCH(int, gesture);
        openOver(9);
        browse_->Browse();
        chooseRow(3);
        QCOMPARE(position(), 4);
        QCOMPARE(cursor_->value(0), u"r4"_s);
        QTest::keyClick(view(), Qt::Key_Down);
        QCOMPARE(position(), 5);
        // Moving inside the grid leaves the status line alone.
        QCOMPARE(statusWrites_, 0);
        QCOMPARE(status_, u"資料: 1 of 9"_s);

        switch (gesture) {
            case 0:
                doubleClick(view()->visualRect(grid_->model()->index(4, 2)).center());
                break;
            case 1:
                QTest::keyClick(view(), Qt::Key_Return);
                break;
            default:
                QTest::keyClick(view(), Qt::Key_Enter, Qt::KeypadModifier);
                break;
        }
        QVERIFY(!grid_->isVisible());
        QCOMPARE(position(), 5);
        QCOMPARE(status_, u"資料: 5 of 9"_s);
        QVERIFY(editItemsEnabled(true));
    }

    void doubleClickBelowTheRowsDoesNotReturn() {
        openOver(2);
        browse_->Browse();
        // Two rows come nowhere near the bottom of the viewport, so this point has no cell under
        // it.
        doubleClick(QPoint(20, view()->viewport()->height() - 5));
        QVERIFY(grid_->isVisible());
        QVERIFY(editItemsEnabled(false));
    }

    void gridRowFollowsTheCursor() {
        openOver(500);
        // Moved in the record view before browsing: the grid opens on that row.
        QVERIFY(cursor_->setBookmark(321));
        browse_->Browse();
        QCOMPARE(gridRow(), 320);
        QVERIFY(rowIsInView(320));
        // A View-menu move while the grid is shown, as the record commands make it.
        QVERIFY(cursor_->moveLast());
        // Called by hand because no record command is wired up here; the grid row itself follows
        // from the cursor move alone.
        showRecordPosition();
        QCOMPARE(gridRow(), 499);
        QVERIFY(rowIsInView(499));
        QCOMPARE(view()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view()->selectionModel()->selectedRows().front().row(), 499);
        QCOMPARE(status_, u"資料: 500 of 500"_s);
        QVERIFY(cursor_->setBookmark(250));
        QCOMPARE(gridRow(), 249);
        QVERIFY(rowIsInView(249));
        QVERIFY(cursor_->moveFirst());
        QCOMPARE(gridRow(), 0);
        QVERIFY(rowIsInView(0));
        // Rows changed underneath: the grid shows the new set and still the cursor's row.
        QVERIFY(cursor_->setBookmark(10));
        QVERIFY(cursor_->deleteCurrent());
        QCOMPARE(view()->model()->rowCount(), 499);
        // Compared with the cursor's own position rather than a fixed number, so the test asks
        // only that grid and cursor agree after the delete.
        QCOMPARE(gridRow(), static_cast<int>(position() - 1));
        QCOMPARE(grid_->model()->index(gridRow(), 0).data().toString(), cursor_->value(0));
        QVERIFY(editItemsEnabled(false));
    }

    void cursorWithoutRowLeavesNoGridRow() {
        openOver(3);
        browse_->Browse();
        QVERIFY(cursor_->moveLast());
        // Stepping past the last record leaves the cursor without a current row, and the grid must
        // drop its selection instead of keeping row 2. A click on a row then gives the cursor a
        // record again.
        QVERIFY(cursor_->moveNext());
        QCOMPARE(gridRow(), -1);
        QVERIFY(view()->selectionModel()->selectedRows().isEmpty());
        chooseRow(1);
        QCOMPARE(position(), 2);
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code is included below
// the class.
QTEST_MAIN(tst_Grid)
#include "tst_Grid.moc"
