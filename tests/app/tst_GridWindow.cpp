/*
 * Checks how the browse grid is wired into the main window, where the commands, the record fields,
 * the status line and the Edit menu have to act together. Each test creates its own fixture,
 * starts the window with a given set of records, and opens the grid through a button or a menu
 * action. It then reads the result from the window's widgets, so no state passes between tests.
 */
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include "DataGrid.h"
#include "RecordTableModel.h"
#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

// The browse grid on the real main window: the browse command from its button and its menu
// item, the grid over the record view, and the way back.
class tst_GridWindow : public QObject {
    Q_OBJECT

private:
    // Gives null if DG1() is some other kind of widget. browseCoversTheRecordView checks for that
    // before it uses the grid.
    static DataGrid* grid(const frmmain& window) { return qobject_cast<DataGrid*>(window.DG1()); }

    // One item in the wrong state is enough for false, so a partly switched menu fails whichever
    // state is expected.
    static bool editItemsEnabled(const frmmain& window, bool enabled) {
        for (const QStringView name : {u"addnewdata", u"editdata", u"deletedata"}) {
            if (window.menuAction(name)->isEnabled() != enabled) return false;
        }
        return true;
    }

    // Sends the key to the inner table view, not to the grid around it, as that is where the
    // keyboard focus is while browsing.
    static void pressReturn(const frmmain& window) {
        QTest::keyClick(grid(window)->view(), Qt::Key_Return);
    }

private Q_SLOTS:
    // Button and menu item have to lead to the same result, so both run through the same checks.
    void browseCoversTheRecordView_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("button 瀏覽") << false;
        QTest::newRow("menu 瀏覽資料") << true;
    }

    void browseCoversTheRecordView() {
        QFETCH(bool, fromMenu);
        // Local to the test, so the window and its data end with it.
        WindowFixture fixture;
        frmmain& window = fixture.start(TestDatabase::numbered(4));
        QVERIFY(grid(window));
        QVERIFY(!window.DG1()->isVisible());
        if (fromMenu) {
            window.menuAction(u"sdata")->trigger();
        } else {
            fixture.click(RecordCommand::Browse);
        }
        QVERIFY(window.DG1()->isVisible());
        QCOMPARE(window.DG1()->geometry(), QRect(10, 14, 343, 437));
        QCOMPARE(grid(window)->caption(), u"Corvilo資料瀏覽"_s);
        QCOMPARE(grid(window)->view()->model()->rowCount(), 4);
        // The grid lies over every label, field and button of the record view.
        for (int column = 0; column < 9; ++column) {
            // geometry() is relative to the parent widget, so these comparisons mean something
            // only while the grid and the controls lie in the same parent.
            QVERIFY(window.DG1()->geometry().contains(window.field(column)->geometry()));
            QVERIFY(window.DG1()->geometry().contains(window.label(column)->geometry()));
        }
        for (int index = 0; index < 10; ++index) {
            QVERIFY(window.DG1()->geometry().contains(window.cmdcontrol(index)->geometry()));
        }
        const auto* statusLine = window.clientArea()->findChild<QStatusBar*>();
        QVERIFY(statusLine && statusLine->isVisible());
        // The grid ends at 14 + 437 = 451 pixels from the top. The status line has to lie clear of
        // it, since it goes on showing the position while browsing.
        QVERIFY(!window.DG1()->geometry().intersects(statusLine->geometry()));
        QVERIFY(editItemsEnabled(window, false));
        // Browsing switches off the three edit commands only; these two have to stay usable.
        QVERIFY(window.menuAction(u"scname")->isEnabled());
        QVERIFY(window.menuAction(u"ndata")->isEnabled());

        pressReturn(window);
        QVERIFY(!window.DG1()->isVisible());
        QVERIFY(editItemsEnabled(window, true));
    }

    // With no record the grid still gets its caption and all nine headings, and Return still
    // closes it.
    void browsingAnEmptyTable() {
        WindowFixture fixture;
        frmmain& window = fixture.start({});
        // Remembered before browsing because there is no position to expect by number; the text
        // only has to be the same afterwards.
        const QString status = window.statusText();
        fixture.click(RecordCommand::Browse);
        QCOMPARE(grid(window)->caption(), u"Corvilo資料瀏覽"_s);
        const QStringList headings{u"中文姓名"_s, u"英文姓名"_s, u"性別"_s,
                                   u"出生日期"_s, u"地址"_s,     u"電話號碼"_s,
                                   u"電郵"_s,     u"ICQ號碼"_s,  u"備註"_s};
        for (int column = 0; column < 9; ++column)
            QCOMPARE(grid(window)->columnCaption(column), headings[column]);
        QCOMPARE(grid(window)->view()->model()->rowCount(), 0);
        pressReturn(window);
        QVERIFY(!window.DG1()->isVisible());
        QCOMPARE(window.statusText(), status);
        // An empty table is no error: neither opening nor leaving the grid may ask for a message.
        QVERIFY(fixture.messages.requests().empty());
    }

    void browseWhileShownRunsAgain() {
        WindowFixture fixture;
        frmmain& window = fixture.start(TestDatabase::numbered(3));
        window.menuAction(u"sdata")->trigger();
        // Narrows the last column so that the second trigger has something to undo. A width of
        // 1000 afterwards shows that the setup ran again although the grid was already open.
        grid(window)->view()->horizontalHeader()->resizeSection(8, 90);
        window.menuAction(u"sdata")->trigger();
        QVERIFY(window.DG1()->isVisible());
        QCOMPARE(grid(window)->columnWidth(8), 1000);
        QVERIFY(editItemsEnabled(window, false));
    }

    void rowChosenInTheGridIsShownAfterReturn() {
        WindowFixture fixture;
        frmmain& window = fixture.start(TestDatabase::numbered(6));
        fixture.click(RecordCommand::Browse);
        QTableView* view = grid(window)->view();
        // Row 4 is the fifth record. The click moves the cursor there, but the status text stays
        // at 1 of 6 until Return brings back the record view, which then shows r5.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(4, 0)).center());
        QCOMPARE(window.statusText(), u"資料: 1 of 6"_s);  // not rewritten inside the grid
        pressReturn(window);
        QCOMPARE(fixture.name(), u"r5"_s);
        QCOMPARE(window.statusText(), u"資料: 5 of 6"_s);
    }

    void viewMenuMoveWhileShownMovesTheGridRow() {
        WindowFixture fixture;
        // Enough records that the last one is off screen at first, so the visibility check below
        // passes only if the view has scrolled.
        frmmain& window = fixture.start(TestDatabase::numbered(300));
        window.menuAction(u"sdata")->trigger();
        QTableView* view = grid(window)->view();
        // Unlike a click inside the grid, a menu move rewrites the status text at once. The last
        // of 300 records is row 299, and the step back from it is row 298, shown as 299 of 300.
        window.menuAction(u"ldata")->trigger();
        QCOMPARE(view->currentIndex().row(), 299);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex()).center()));
        QCOMPARE(window.statusText(), u"資料: 300 of 300"_s);
        window.menuAction(u"pdata")->trigger();
        QCOMPARE(view->currentIndex().row(), 298);
        QCOMPARE(window.statusText(), u"資料: 299 of 300"_s);
        // Moving by menu does not end browsing: the grid stays open and the edit commands stay
        // off.
        QVERIFY(window.DG1()->isVisible());
        QVERIFY(editItemsEnabled(window, false));
    }
};

QTEST_MAIN(tst_GridWindow)
#include "tst_GridWindow.moc"
