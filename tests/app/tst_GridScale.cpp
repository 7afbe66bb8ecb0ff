/*
 * Measures how much the browse grid reads from a table of a million records, by comparing the
 * model's fetch counter with the number of rows that fit on screen. The file, cursor and window
 * are set up once and shared, so cursor position, cache and counter carry over from test to test.
 * Rows are read when the view paints, so each test paints explicitly before it looks at the
 * counts. Later tests compare with an earlier reading or with the cache limit.
 */
#include <QAction>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "BrowseMode.h"
#include "DataGrid.h"
#include "RecordCursor.h"
#include "RecordTableModel.h"
#include "TestDatabase.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::RecordCursor;

// The browse grid over a million contacts: it reads the rows it shows and no others.
class tst_GridScale : public QObject {
    Q_OBJECT

private:
    static constexpr int kRows = 1'000'000;
    // Declared first and so destroyed last: the cursor is gone before the directory with its file
    // is removed.
    QTemporaryDir dir_;
    RecordCursor cursor_;
    std::unique_ptr<QWidget> window_;
    DataGrid* grid_ = nullptr;
    std::unique_ptr<BrowseMode> browse_;

    QTableView* view() const { return grid_->view(); }
    const RecordTableModel& model() const { return *grid_->model(); }

    // Rows whose cells the viewport shows, with one partly shown at each edge.
    int rowsInView() const { return view()->viewport()->height() / view()->rowHeight(0) + 2; }

    // Column 0 is used, so the grid also has to be scrolled to its left edge for this to hold.
    bool rowIsInView(int row) const {
        const QRect cell = view()->visualRect(model().index(row, 0));
        return !cell.isEmpty() && view()->viewport()->rect().contains(cell.center());
    }

    // Paints the grid as the screen would, so that the view asks for what it shows.
    void paintGrid() { (void)window_->grab(); }

private Q_SLOTS:
    void initTestCase() {
        const QString path = dir_.filePath(u"data.mdb"_s);
        TestDatabase::create(path);
        // A single statement lets the database engine generate the rows itself, which is much
        // quicker than a million separate inserts. The condition is tested before adding one, so i
        // runs from 1 up to exactly kRows.
        TestDatabase::exec(
            path,
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            u"INSERT INTO data SELECT 'r' || i, 'e' || i, 'M', '2000-01-01', 'addr ' || i, "
            u"'tp' || i, 'm' || i || '@example.org', 'icq' || i, 'remark' FROM n"_s.arg(kRows));
        QVERIFY(cursor_.open(path));
        QCOMPARE(cursor_.recordCount(), kRows);

        window_ = std::make_unique<QWidget>();
        window_->resize(360, 480);
        grid_ = new DataGrid(cursor_, window_.get());
        grid_->setGeometry(10, 14, 42, 25);
        grid_->hide();
        // The menu items and the status line play no part in these measurements, so both are left
        // empty.
        browse_ = std::make_unique<BrowseMode>(*grid_, BrowseMode::EditItems{}, [] {});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Ends the browse mode before the window that owns its grid. The cursor is a member and
    // outlives both.
    void cleanupTestCase() {
        browse_.reset();
        window_.reset();
    }

    // Has to stay the first test: it checks the total count since the start, and any rows read
    // earlier would be included.
    void openingFetchesOnlyTheRowsInView() {
        browse_->Browse();
        paintGrid();
        QCOMPARE(view()->model()->rowCount(), kRows);
        QVERIFY(rowsInView() >= 15);  // the grid has its full size, not a sliver
        // Guards the upper limit below, which would also hold if nothing had been painted or read.
        QVERIFY(model().rowsFetched() > 0);
        QVERIFY2(
            model().rowsFetched() <= rowsInView(),
            qPrintable(
                u"%1 rows read for %2 in view"_s.arg(model().rowsFetched()).arg(rowsInView())));
        QCOMPARE(model().index(0, 0).data().toString(), u"r1"_s);
    }

    void jumpToTheLastRowReadsOnlyItsScreen() {
        browse_->Browse();
        paintGrid();
        // Taken after the first screen is painted, so the difference covers only the jump.
        const std::int64_t before = model().rowsFetched();
        QVERIFY(cursor_.moveLast());
        paintGrid();
        QCOMPARE(view()->currentIndex().row(), kRows - 1);
        QVERIFY(rowIsInView(kRows - 1));
        // Read before the final count, so a fetch made by this line is included in the limit as
        // well.
        QCOMPARE(model().index(kRows - 1, 0).data().toString(), u"r%1"_s.arg(kRows));
        QVERIFY(model().rowsFetched() - before <= rowsInView());
    }

    void scrollingToTheEndIsImmediate() {
        browse_->Browse();
        // Starts from the top so that the scroll crosses the whole table. The first screen is
        // painted before the timer starts and does not count.
        QVERIFY(cursor_.moveFirst());
        paintGrid();
        QElapsedTimer timer;
        timer.start();
        // Moves the view only. The paint belongs in the timed part because that is where the new
        // rows are read.
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        paintGrid();
        // Generous for a loaded machine; reading every row would take seconds.
        QVERIFY2(timer.elapsed() < 500, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));
        QVERIFY(rowIsInView(kRows - 1));
    }

    void cacheStaysBoundedWhileScrolling() {
        browse_->Browse();
        QScrollBar* bar = view()->verticalScrollBar();
        for (int step = 0; step <= 400; ++step) {
            // Multiplied as long long because the scroll range may be large: at step 400 a maximum
            // above 5,368,709 would overflow an int.
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / 400));
            paintGrid();
            QVERIFY(model().cachedRowCount() <= RecordTableModel::kCachedRows);
        }
        // More rows have been read in total than the cache may hold, so the limit was kept by
        // dropping rows and not because there were too few.
        QVERIFY(model().rowsFetched() > RecordTableModel::kCachedRows);
        // A row picked after all that is still the right one.
        QVERIFY(cursor_.setBookmark(654'321));
        // Bookmark 654321 is row 654320, and column 4 holds the address written from the same
        // number.
        QCOMPARE(model().index(654'320, 4).data().toString(), u"addr 654321"_s);
        QCOMPARE(view()->currentIndex().row(), 654'320);
    }
};

QTEST_MAIN(tst_GridScale)
#include "tst_GridScale.moc"
