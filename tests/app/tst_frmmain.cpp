/*
 * Opens the main window over a data file of numbered rows, sends it clicks, keys and menu
 * triggers, and compares the boxes, status line, cursor, recorded messages and stored rows with
 * what is expected. Rows follow one pattern, r1 in column 0 and r1-1 to r1-8 after it, so a text
 * tells its row and column. The window is either in the view state, with locked boxes, or in the
 * edit state, where typing goes into a pending row until Save or Cancel. Tests about ending the
 * program run the real event loop under a time limit.
 */
#include <QAction>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <limits>

#include "ContactColumns.h"
#include "ContactForm.h"
#include "DrawingFaces.h"
#include "PositionText.h"
#include "RecordCursor.h"
#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::kColumnCount;
using corvilo::data::kEmail;

namespace {

// Turns twips into pixels at 15 to the pixel, which is 1440 to the inch at 96 dots per inch.
// Division drops a remainder, so the tables use multiples of 15: 1500, 225, 3720, 270 becomes 100,
// 15, 248, 18.
QRect twips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Runs the application's event loop until the window ends the program (0), or gives up
// (99). The timers go with the run: one left over would end a later test's loop.
constexpr int kProgramStillRuns = 99;
// The limit is waited out in full only when the program does not end. Tests that expect the window
// to stay therefore pass 500, while the long default is reached only when an expected end fails to
// come.
int runUntilTheProgramEnds(const std::function<void()>& action, int patienceMs = 5000) {
    const QObject run;
    // The action is queued so that it runs inside exec(); a request to quit made before the loop
    // starts would not end it. The local object is the context of both timers, and its destruction
    // on return cancels one that has not fired.
    QTimer::singleShot(0, &run, action);
    QTimer::singleShot(patienceMs, &run, [] { QCoreApplication::exit(kProgramStillRuns); });
    return QCoreApplication::exec();
}

// Looks down one pixel column for a dark pixel. The threshold of 128 ignores the light grey fringe
// of smoothed letters, so only real strokes count. The caller must keep x inside the image.
bool inkIn(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y) {
        if (qGray(image.pixel(x, y)) < 128) return true;
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(QList<int>)

// The main window: layout, menus, the two states, the binding of the fields and closing.
class tst_frmmain : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx_;

    // The reference is to the window owned by the fixture, so it must not be used after
    // fx_->window has been reset.
    frmmain& start(int rows) { return fx_->start(TestDatabase::numbered(rows)); }

    // A key as the user presses it: to the widget that has the focus.
    void press(QKeyCombination key) {
        // Without a focused widget the window itself takes the key. Sending it to the focus lets a
        // text box claim a combination such as Ctrl+X before the menu sees it, as it does for a
        // user.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : fx_->window.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }

private Q_SLOTS:
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    // Assigning in init() alone would build the new fixture before destroying the old one;
    // resetting it here keeps two windows and two recorders from existing at once.
    void cleanup() { fx_.reset(); }

    // The status text for every kind of position, from the cursor alone.
    void positionTextOfTheCursor_data() {
        // Qt Test calls the _data function first and then runs the test once for each row, with
        // init() and cleanup() around each run. Every row therefore starts with a new fixture and
        // no row can rely on another.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("position");  // 0: leave the cursor where opening put it
        QTest::addColumn<QString>("text");  // empty: none, the status line stays
        QTest::newRow("empty table") << 0 << 0 << QString();
        QTest::newRow("only record") << 1 << 0 << u"資料: 1 of 1"_s;
        QTest::newRow("third of ten") << 10 << 3 << u"資料: 3 of 10"_s;
        QTest::newRow("last of ten") << 10 << 10 << u"資料: 10 of 10"_s;
        QTest::newRow("past the last") << 3 << 4 << QString();
    }

    void positionTextOfTheCursor() {
        QFETCH(int, rows);
        QFETCH(int, position);
        QFETCH(QString, text);
        TestDatabase::create(fx_->dataFile(), TestDatabase::numbered(rows));
        corvilo::data::RecordCursor cursor;
        QVERIFY(cursor.open(fx_->dataFile()));
        // Bookmarks count from 1. Position 0 takes neither branch and leaves the cursor as open()
        // put it; position 4 of 3 is reached by stepping once past the last record, which must
        // succeed and set eof().
        if (position > 0 && position <= rows) QVERIFY(cursor.setBookmark(position));
        if (position > rows) QVERIFY(cursor.moveLast() && cursor.moveNext() && cursor.eof());
        const auto shown = corvilo::mainModule::positionText(cursor);
        // An empty text in the table means that no value is returned at all, which differs from
        // returning an empty string: the caller then leaves the status line as it is.
        QCOMPARE(shown.has_value(), !text.isEmpty());
        QCOMPARE(shown.value_or(QString()), text);
    }

    void startsOnTheFirstOfThreeRecords() {
        frmmain& window = start(3);
        QCOMPARE(window.statusText(), u"資料: 1 of 3"_s);
        for (int column = 0; column < kColumnCount; ++column) {
            QCOMPARE(window.fieldText(column), column == 0 ? u"r1"_s : u"r1-%1"_s.arg(column));
        }
        for (int index = 0; index <= 7; ++index)
            QVERIFY2(window.cmdcontrol(index)->isEnabled(), qPrintable(QString::number(index)));
        QVERIFY(!window.cmdcontrol(8)->isEnabled());
        QVERIFY(!window.cmdcontrol(9)->isEnabled());
        QVERIFY(!window.isEditState());
        QCOMPARE(QApplication::focusWidget(), window.field(0));
        QVERIFY(!window.state().SavedBookmark);
        QCOMPARE(window.editKind(), std::uint8_t{0});
        QVERIFY(fx_->messages.requests().empty());
    }

    void lockedFieldsRefuseTyping() {
        frmmain& window = start(3);
        for (int column = 0; column < kColumnCount; ++column) {
            QWidget* box = window.field(column);
            box->setFocus();
            QTest::keyClicks(box, u"zz"_s);
            // Deleting is tried as well as inserting, since a box could refuse one and still allow
            // the other.
            QTest::keyClick(box, Qt::Key_Backspace);
            QCOMPARE(window.fieldText(column), column == 0 ? u"r1"_s : u"r1-%1"_s.arg(column));
        }
        // Refused keys must not open an edit either; otherwise closing the window would ask about
        // a change nobody made.
        QVERIFY(!window.Adodc1().hasPendingEdit());
        QCOMPARE(
            TestDatabase::queryText(fx_->dataFile(), u"SELECT CNAME FROM data WHERE rowid = 1"_s),
            u"r1"_s);
    }

    void startsOnAnEmptyTable() {
        frmmain& window = start(0);
        QCOMPARE(window.statusText(), QString());
        // The buttons follow the view or edit state and not the number of rows, so 0 to 7 stay
        // enabled even with no record to move to, change or delete.
        for (int index = 0; index <= 7; ++index) QVERIFY(window.cmdcontrol(index)->isEnabled());
        QVERIFY(!window.cmdcontrol(8)->isEnabled());
        for (int column = 0; column < kColumnCount; ++column)
            QCOMPARE(window.fieldText(column), QString());
        QVERIFY(fx_->messages.requests().empty());
    }

    void windowFrame() {
        frmmain& window = start(1);
        QCOMPARE(window.windowTitle(), u"Corvilo"_s);
        // The size agrees with the status bar in the geometry table: its width of 5475 twips is
        // 365 pixels, and its top at 464 plus a height of 18 gives 482.
        QCOMPARE(window.clientArea()->size(), QSize(365, 482));
        // Equal minimum and maximum sizes are what keep the user from resizing the window; the
        // controls have fixed places.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        // The menu bar lies above the client area, not over it.
        QVERIFY(window.menuBar()->geometry().bottom() < window.clientArea()->geometry().top());
        const QPoint centre = window.frameGeometry().center();
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        // Halving odd widths and heights can shift a centre by a pixel on each axis, hence the
        // tolerance of 2.
        QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
                 qPrintable(u"%1,%2"_s.arg(centre.x()).arg(centre.y())));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(!window.windowIcon().pixmap(32, 32).isNull());
    }

    void controlsAreThoseOfTheColumnTable() {
        frmmain& window = start(1);
        for (int column = 0; column < kColumnCount; ++column) {
            QWidget* box = window.field(column);
            QCOMPARE(box->objectName(),
                     kContactFields[static_cast<size_t>(column)].textBox.toString());
            QCOMPARE(window.label(column)->text(),
                     kContactFields[static_cast<size_t>(column)].label.toString());
            if (column == corvilo::data::kRemark) {
                auto* remark = qobject_cast<QPlainTextEdit*>(box);
                QVERIFY(remark);
                QCOMPARE(remark->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
                // Without this a multi-line box would insert a tab character, and the Tab key
                // could never leave it for the buttons that follow.
                QVERIFY(remark->tabChangesFocus());
            } else {
                auto* line = qobject_cast<QLineEdit*>(box);
                QVERIFY(line);
                // QLineEdit stops at 32767 characters by default. The box itself sets no practical
                // limit; a text that is too long is refused when the record is saved.
                QCOMPARE(line->maxLength(), std::numeric_limits<int>::max());
            }
        }
        for (int index = 0; index < 10; ++index) {
            auto* button = qobject_cast<QPushButton*>(window.cmdcontrol(index));
            QVERIFY(button);
            // With neither flag set, no button claims the Enter key while the focus is in another
            // control.
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        // An index outside the range gives null instead of reading past the controls: buttons run
        // from 0 to 9, boxes from 0 to 8.
        QVERIFY(!window.cmdcontrol(-1));
        QVERIFY(!window.cmdcontrol(10));
        QVERIFY(!window.field(9));
        QVERIFY(window.DG1());
        QCOMPARE(window.DG1()->objectName(), u"DG1"_s);
        // isHidden() is true only for a widget hidden in its own right; a check of isVisible()
        // would also pass if merely its parent were not shown.
        QVERIFY(window.DG1()->isHidden());
    }

    void geometryInPixels_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("txtcname") << u"txtcname"_s << twips(1500, 225, 3720, 270);
        QTest::newRow("txticq") << u"txticq"_s << twips(1500, 4005, 3720, 270);
        QTest::newRow("txtremark") << u"txtremark"_s << twips(1500, 4545, 3720, 960);
        QTest::newRow("first") << u"cmdcontrol(0)"_s << twips(255, 5685, 945, 465);
        QTest::newRow("browse") << u"cmdcontrol(4)"_s << twips(4290, 5685, 945, 465);
        QTest::newRow("add") << u"cmdcontrol(5)"_s << twips(270, 6300, 945, 465);
        QTest::newRow("cancel") << u"cmdcontrol(9)"_s << twips(4275, 6300, 945, 465);
        QTest::newRow("status bar") << u"SB1"_s << twips(0, 6960, 5475, 270);
        // Geometry is relative to the parent, so the panel starts at 0, 0 inside the status bar
        // and has the same 365 by 18 pixels. This row is given in pixels already.
        QTest::newRow("status panel") << u"SB1Panel1"_s << QRect(0, 0, 365, 18);
        QTest::newRow("grid") << u"DG1"_s << twips(150, 210, 630, 375);
    }

    void geometryInPixels() {
        QFETCH(QString, control);
        QFETCH(QRect, expected);
        frmmain& window = start(1);
        // The lookup goes by object name, so renaming a control breaks its row at the null check
        // before any geometry is compared.
        auto* widget = window.clientArea()->findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), expected);
    }

    void labelsStandBesideTheirBoxesAndShowTheirWholeText_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QPoint>("topLeft");
        // One place for each of the nine columns, in twips and in column order. Dividing the point
        // by 15 comes out even here: 255, 2430 becomes 17, 162.
        const QList<QPoint> places{{255, 270},  {255, 810},  {255, 1365}, {255, 1905}, {255, 2430},
                                   {255, 2985}, {255, 3540}, {255, 4065}, {255, 4560}};
        for (int column = 0; column < kColumnCount; ++column) {
            QTest::newRow(qPrintable(kContactFields[static_cast<size_t>(column)].label.toString()))
                << column << places[column] / 15;
        }
    }

    void labelsStandBesideTheirBoxesAndShowTheirWholeText() {
        QFETCH(int, column);
        QFETCH(QPoint, topLeft);
        frmmain& window = start(1);
        QLabel* label = window.label(column);
        QCOMPARE(label->pos(), topLeft);
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pixelSize(), 13);  // 9.75 points at 96 dots per inch
        // Han characters in the Ming face, not in the serif face that draws the colon.
        const QStringList faces = hanFaces(label->text(), label->font());
        // value(0) gives an empty string when no face was found, so the check fails with a message
        // instead of reading outside the list. Two families are accepted because either may be the
        // one installed.
        QVERIFY2(
            faces.value(0) == u"AR PL UMing TW"_s || faces.value(0).startsWith(u"Noto Serif CJK"_s),
            qPrintable(faces.join(u',')));
        const QFontMetrics metrics(label->font());
        // The label must hold its whole text and still end before the box begins; a label made
        // wider for a longer text can break the last of these three checks.
        QVERIFY(label->width() >= metrics.horizontalAdvance(label->text()));
        QVERIFY(label->height() >= metrics.height());
        QVERIFY(label->geometry().right() < window.field(column)->geometry().left());

        // In the label's own image the text leaves ink, and none touches the right edge.
        const QImage image = label->grab().toImage();
        // The search for ink comes first because a blank label would also have a clean right edge
        // and pass the last check for the wrong reason.
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x) inked = inkIn(image, x);
        QVERIFY(inked);
        QVERIFY(!inkIn(image, image.width() - 1));
    }

    // An e-mail address in a text box reads as proportional serif text, not typewriter
    // letters: "i" and "m" take different widths.
    void latinTextIsProportional() {
        frmmain& window = start(1);
        const QFont font = window.field(kEmail)->font();
        const QStringList faces = drawingFaces(u"taiman.chan@example.com"_s, font);
        // Comparing with a list of one entry also demands that a single face draws the whole
        // address, with no character taken from a fallback font.
        QVERIFY2(faces == QStringList{u"Noto Serif"_s} || faces == QStringList{u"DejaVu Serif"_s},
                 qPrintable(faces.join(u',')));
        const QFontMetrics metrics(font);
        QVERIFY(metrics.horizontalAdvance(u"iiii"_s) < metrics.horizontalAdvance(u"mmmm"_s));
    }

    void statusPanelIsRightAligned() {
        frmmain& window = start(3);
        auto* panel = window.findChild<QLabel*>(u"SB1Panel1"_s);
        QVERIFY(panel);
        QVERIFY(panel->alignment() & Qt::AlignRight);
        // Right alignment puts the text at the window's edge only if the panel spans the full
        // client width.
        QCOMPARE(panel->width(), window.clientArea()->width());
        QCOMPARE(panel->text(), u"資料: 1 of 3"_s);
    }

    void menus() {
        frmmain& window = start(1);
        QStringList seen;
        for (QAction* top : window.menuBar()->actions()) {
            seen << u"%1 %2"_s.arg(top->objectName(), top->text());
            for (QAction* item : top->menu()->actions()) {
                // Portable text keeps the shortcut spelled "Ctrl+P" whatever the platform or
                // language. An item without a shortcut still gets the blank before it, which is
                // why most expected lines end in a space.
                seen << u"  %1 %2 %3"_s.arg(item->objectName(),
                                            item->isSeparator() ? u"-"_s : item->text(),
                                            item->shortcut().toString(QKeySequence::PortableText));
            }
        }
        const QStringList expected{
            u"files 檔案(&F)"_s,
            u"  printdata 列印整個畫面 Ctrl+P"_s,
            u"  n1 - "_s,
            u"  Quit 結束 Ctrl+X"_s,
            u"edit 編輯(&E)"_s,
            u"  addnewdata 新增資料 Ctrl+N"_s,
            u"  editdata 修改資料 Ctrl+E"_s,
            u"  deletedata 刪除資料 Ctrl+D"_s,
            u"mysee 檢視(&V)"_s,
            u"  fristdata 最上一筆資料 "_s,
            u"  pdata 上一筆資料 "_s,
            u"  ndata 下一筆資料 "_s,
            u"  ldata 最後一筆資料 "_s,
            u"  n3 - "_s,
            u"  sdata 瀏覽資料 "_s,
            u"s 搜尋資料(&S)"_s,
            u"  scname 以中文名字搜尋 "_s,
            u"  sename 以英文名搜尋 "_s,
            u"  stp 以電話號碼搜尋 "_s,
            u"  semail 以電郵搜尋 "_s,
            u"  sicq 以ICQ搜尋 "_s,
            u"e 附加功能(&A)"_s,
            u"  dotp 撥電話 "_s,
            u"  doemail 寄電子郵件 "_s,
            u"f 說明(&H)"_s,
            u"  gowebsite 到作者網站 "_s,
            u"  about 關於Corvilo "_s,
        };
        QCOMPARE(seen, expected);
        for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
            QVERIFY2(action->isEnabled() && action->isVisible() && !action->isChecked(),
                     qPrintable(action->objectName()));
        }
        // All six menus fit in the bar, none pushed behind its extension button.
        for (QAction* top : window.menuBar()->actions()) {
            const QRect place = window.menuBar()->actionGeometry(top);
            QVERIFY2(place.isValid() && place.right() < window.menuBar()->width(),
                     qPrintable(top->objectName()));
            const QFontMetrics metrics(window.menuBar()->font());
            // The ampersand marks the access key and takes no room in the bar, so it is left out
            // of the measured width. remove() changes its string in place, hence the explicit
            // QString.
            QVERIFY(place.width() >= metrics.horizontalAdvance(QString(top->text()).remove(u'&')));
        }
        // This is the name Qt itself gives the extension button. The button may not exist at all,
        // which is as good as being invisible.
        auto* extension = window.menuBar()->findChild<QWidget*>(u"qt_menubar_ext_button"_s);
        QVERIFY(!extension || !extension->isVisible());
        QCOMPARE(window.menuAction(u"scname")->text(), u"以中文名字搜尋"_s);
        QVERIFY(!window.menuAction(u"nosuchitem"));
    }

    void editStateDisablesTheRecordItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("enabledWhileEditing");
        for (const auto* name :
             {"addnewdata", "editdata", "deletedata", "fristdata", "pdata", "ndata", "ldata",
              "sdata", "scname", "sename", "stp", "semail", "sicq", "dotp", "doemail"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        }
        // The six menu titles belong to this group: they stay enabled while editing, so the menus
        // can still be opened and show which items are disabled.
        for (const auto* name :
             {"printdata", "Quit", "gowebsite", "about", "files", "edit", "mysee", "s", "e", "f"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        }
    }

    void editStateDisablesTheRecordItems() {
        QFETCH(QString, item);
        QFETCH(bool, enabledWhileEditing);
        frmmain& window = start(2);
        QAction* action = window.menuAction(item);
        QVERIFY(action);
        fx_->click(RecordCommand::Edit);
        QVERIFY(window.isEditState());
        QCOMPARE(action->isEnabled(), enabledWhileEditing);
        for (int index = 0; index <= 7; ++index) QVERIFY(!window.cmdcontrol(index)->isEnabled());
        QVERIFY(window.cmdcontrol(8)->isEnabled() && window.cmdcontrol(9)->isEnabled());
        // Leaving the edit state must enable the item again whichever group it is in, so the last
        // check does not use the table's value.
        fx_->click(RecordCommand::Cancel);
        QVERIFY(!window.isEditState());
        QVERIFY(action->isEnabled());
    }

    void shortcuts_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("focusInField");
        QTest::addColumn<bool>("expectEditState");
        QTest::addColumn<int>("expectQuestions");
        QTest::addColumn<int>("expectPrintRequests");
        // In the view state the three edit items answer their keys, even from a text box.
        QTest::newRow("view Ctrl+N") << false << int{Qt::Key_N} << true << true << 0 << 0;
        QTest::newRow("view Ctrl+E") << false << int{Qt::Key_E} << true << true << 0 << 0;
        // Ctrl+D asks its question once, and the test still finds three rows at the end: the
        // answer the recorder gives when none was set does not delete.
        QTest::newRow("view Ctrl+D") << false << int{Qt::Key_D} << true << false << 1 << 0;
        QTest::newRow("view Ctrl+P") << false << int{Qt::Key_P} << false << false << 1 << 1;
        // While editing they are disabled and do nothing; Ctrl+P still offers to print.
        QTest::newRow("edit Ctrl+N") << true << int{Qt::Key_N} << true << true << 0 << 0;
        QTest::newRow("edit Ctrl+E") << true << int{Qt::Key_E} << true << true << 0 << 0;
        QTest::newRow("edit Ctrl+D") << true << int{Qt::Key_D} << true << true << 0 << 0;
        QTest::newRow("edit Ctrl+P in a box") << true << int{Qt::Key_P} << true << true << 1 << 1;
    }

    void shortcuts() {
        QFETCH(bool, editing);
        QFETCH(int, key);
        QFETCH(bool, focusInField);
        QFETCH(bool, expectEditState);
        QFETCH(int, expectQuestions);
        QFETCH(int, expectPrintRequests);
        frmmain& window = start(3);
        fx_->click(RecordCommand::Next);
        if (editing) fx_->click(RecordCommand::Edit);
        (focusInField ? window.field(1) : window.cmdcontrol(2))->setFocus();
        // Button 2 is disabled while editing and cannot hold the focus, so Save, which is enabled
        // then, takes it instead.
        if (!focusInField && editing) window.cmdcontrol(8)->setFocus();
        // The spy counts the trigger of the action itself, apart from the question it raises, so a
        // shortcut that fires twice would show.
        QSignalSpy print(window.menuAction(u"printdata"), &QAction::triggered);
        press(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(key)));
        QCOMPARE(window.isEditState(), expectEditState);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), expectQuestions);
        QCOMPARE(print.count(), expectPrintRequests);
        QCOMPARE(window.fieldText(1), window.Adodc1().value(1));  // no key reached a box as typing
        QCOMPARE(TestDatabase::countRows(fx_->dataFile()), 3);
    }

    void menuItemsRunTheirCommand_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("editState");
        QTest::addColumn<int>("questions");
        QTest::newRow("fristdata") << u"fristdata"_s << u"資料: 1 of 3"_s << false << 0;
        QTest::newRow("pdata") << u"pdata"_s << u"資料: 1 of 3"_s << false << 0;
        QTest::newRow("ndata") << u"ndata"_s << u"資料: 3 of 3"_s << false << 0;
        QTest::newRow("ldata") << u"ldata"_s << u"資料: 3 of 3"_s << false << 0;
        QTest::newRow("sdata") << u"sdata"_s << u"資料: 2 of 3"_s << false << 0;
        QTest::newRow("addnewdata") << u"addnewdata"_s << u"資料: 2 of 3"_s << true << 0;
        QTest::newRow("editdata") << u"editdata"_s << u"資料: 2 of 3"_s << true << 0;
        QTest::newRow("deletedata") << u"deletedata"_s << u"資料: 2 of 3"_s << false << 1;
    }

    void menuItemsRunTheirCommand() {
        QFETCH(QString, item);
        QFETCH(QString, status);
        QFETCH(bool, editState);
        QFETCH(int, questions);
        frmmain& window = start(3);
        // Starting on record 2 of 3 leaves room in both directions: pdata must arrive at 1 and
        // ndata at 3, and an item that does not move must still show 2.
        fx_->click(RecordCommand::Next);
        window.menuAction(item)->trigger();
        QCOMPARE(window.statusText(), status);
        QCOMPARE(window.isEditState(), editState);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), questions);
    }

    void tabOrder_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("expected");
        // The order is not that of the button numbers: 4 and 2 come late. The two boxes at the end
        // of each list show that the focus wraps round to the start after the last button.
        QTest::newRow("view state skips Save and Cancel")
            << false << QStringList{u"cmdcontrol(0)"_s, u"cmdcontrol(1)"_s, u"cmdcontrol(3)"_s,
                                    u"cmdcontrol(5)"_s, u"cmdcontrol(6)"_s, u"cmdcontrol(4)"_s,
                                    u"cmdcontrol(2)"_s, u"cmdcontrol(7)"_s, u"txtcname"_s,
                                    u"txtename"_s};
        QTest::newRow("edit state reaches only Save and Cancel")
            << true
            << QStringList{u"cmdcontrol(8)"_s, u"cmdcontrol(9)"_s, u"txtcname"_s, u"txtename"_s};
    }

    void tabOrder() {
        QFETCH(bool, editing);
        QFETCH(QStringList, expected);
        frmmain& window = start(2);
        if (editing) fx_->click(RecordCommand::Edit);
        // Through the nine boxes first.
        window.field(0)->setFocus();
        // The boxes stay in the tab order in both states, locked ones included, and the remarks
        // box has to pass Tab on for the buttons to be reached.
        for (int column = 1; column < kColumnCount; ++column) {
            press(QKeyCombination(Qt::Key_Tab));
            QCOMPARE(QApplication::focusWidget(), window.field(column));
        }
        QStringList seen;
        for (qsizetype step = 0; step < expected.size(); ++step) {
            press(QKeyCombination(Qt::Key_Tab));
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, expected);
    }

    void typedTextGoesIntoThePendingRow() {
        frmmain& window = start(3);
        fx_->click(RecordCommand::Edit);
        auto* name = qobject_cast<QLineEdit*>(window.field(0));
        name->setFocus();
        name->selectAll();
        // QTest::keyClicks works through single Latin characters, so Chinese text has to go in
        // through the fixture's own helper.
        WindowFixture::type(name, u"新名字"_s);
        auto* remark = window.field(corvilo::data::kRemark);
        remark->setFocus();
        QTest::keyClick(remark, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(remark, u"+more"_s);
        // During an edit the cursor answers with the pending values, while queryText() reads what
        // is stored in the file. Comparing the two shows which side of the save a text is on.
        QCOMPARE(window.Adodc1().value(0), u"新名字"_s);
        QCOMPARE(window.Adodc1().value(corvilo::data::kRemark), u"r1-8+more"_s);
        // Nothing is stored before the save.
        QCOMPARE(
            TestDatabase::queryText(fx_->dataFile(), u"SELECT CNAME FROM data WHERE rowid = 1"_s),
            u"r1"_s);
        fx_->click(RecordCommand::Save);
        QCOMPARE(
            TestDatabase::queryText(fx_->dataFile(), u"SELECT CNAME FROM data WHERE rowid = 1"_s),
            u"新名字"_s);
        QCOMPARE(
            TestDatabase::queryText(fx_->dataFile(), u"SELECT REMARK FROM data WHERE rowid = 1"_s),
            u"r1-8+more"_s);
        QCOMPARE(window.fieldText(0), u"新名字"_s);
        QVERIFY(fx_->messages.requests().empty());
    }

    void fieldsFollowTheCursorWithoutMovingAnUnchangedCaret() {
        frmmain& window = start(3);
        auto* name = qobject_cast<QLineEdit*>(window.field(1));
        // The text r1-1 has four characters, so 2 is neither end. Writing even the same text with
        // setText() would move the caret to the end and show up here.
        name->setCursorPosition(2);
        // The same row shown again: the text is the same, the caret stays.
        QVERIFY(window.Adodc1().setBookmark(1));
        QCOMPARE(name->cursorPosition(), 2);
        // Another row, moved to from outside the window (as the grid or the search does).
        QVERIFY(window.Adodc1().setBookmark(3));
        QCOMPARE(window.fieldText(0), u"r3"_s);
        QCOMPARE(window.fieldText(corvilo::data::kRemark), u"r3-8"_s);
        // Filling the boxes from another row changes their text just as typing does; the window
        // must not take that for the user's input and open an edit.
        QVERIFY(!window.Adodc1().hasPendingEdit());
    }

    // A move writes the boxes whose value changes, and leaves alone a box whose value the
    // next row shares: its caret stays where it was.
    void aMoveLeavesTheBoxOfASharedValueAlone_data() {
        QTest::addColumn<int>("shared");
        QTest::newRow("sex") << int(corvilo::data::kSex);
        QTest::newRow("remarks") << int(corvilo::data::kRemark);
    }

    void aMoveLeavesTheBoxOfASharedValueAlone() {
        QFETCH(int, shared);
        std::vector<TestDatabase::Row> rows = TestDatabase::numbered(2);
        // The same four characters go into one column of both rows, so a caret at 2 lies in the
        // middle and can be mistaken for neither the start nor the end.
        for (TestDatabase::Row& row : rows) row[static_cast<size_t>(shared)] = u"同一個值"_s;
        frmmain& window = fx_->start(rows);
        QWidget* box = window.field(shared);
        const auto caretOf = [box] {
            if (auto* line = qobject_cast<QLineEdit*>(box)) return line->cursorPosition();
            return qobject_cast<QPlainTextEdit*>(box)->textCursor().position();
        };
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->setCursorPosition(2);
        } else {
            auto* plain = qobject_cast<QPlainTextEdit*>(box);
            // textCursor() returns a copy, so moving it has no effect on the box until it is set
            // back.
            QTextCursor caret = plain->textCursor();
            caret.setPosition(2);
            plain->setTextCursor(caret);
        }
        fx_->click(RecordCommand::Next);
        QCOMPARE(window.fieldText(0), u"r2"_s);
        QCOMPARE(window.fieldText(shared), u"同一個值"_s);
        QCOMPARE(caretOf(), 2);
        // The boxes of the values that changed show the new row from its start.
        QCOMPARE(qobject_cast<QLineEdit*>(window.field(1))->cursorPosition(), 0);
        QCOMPARE(window.fieldText(1), u"r2-1"_s);
    }

    // Each key goes into the pending row as it is typed; showing the row again after it
    // must not move the caret, or the next key would land elsewhere.
    void typingInsideATextKeepsTheCaret() {
        frmmain& window = start(3);
        fx_->click(RecordCommand::Edit);
        auto* name = qobject_cast<QLineEdit*>(window.field(0));
        name->setFocus();
        // From r1 with the caret after the r, typing xy must give rxy1. If writing the row back
        // sent the caret to the end after the first key, the result would be rx1y.
        name->setCursorPosition(1);
        QTest::keyClicks(name, u"xy"_s);
        QCOMPARE(window.fieldText(0), u"rxy1"_s);
        QCOMPARE(window.Adodc1().value(0), u"rxy1"_s);
        auto* remark = window.field(corvilo::data::kRemark);
        remark->setFocus();
        QTest::keyClick(remark, Qt::Key_Home, Qt::ControlModifier);
        // The remarks box is tested for the opposite jump: a caret sent back to the start after
        // each key would give bar1-8 instead of abr1-8.
        QTest::keyClicks(remark, u"ab"_s);
        QCOMPARE(window.fieldText(corvilo::data::kRemark), u"abr1-8"_s);
        QCOMPARE(window.Adodc1().value(corvilo::data::kRemark), u"abr1-8"_s);
        QVERIFY(fx_->messages.requests().empty());
    }

    // In a box that takes typing, Ctrl+X cuts; in a locked box, with nothing pending, it is
    // the menu's 結束 and ends the program.
    void ctrlXCutsInABoxThatTakesTyping_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("editing");
        QTest::newRow("name box, editing") << 0 << true;
        QTest::newRow("remarks box, editing") << int(corvilo::data::kRemark) << true;
        QTest::newRow("locked name box") << 0 << false;
    }

    void ctrlXCutsInABoxThatTakesTyping() {
        QFETCH(int, column);
        QFETCH(bool, editing);
        frmmain& window = start(2);
        if (editing) fx_->click(RecordCommand::Edit);
        QWidget* box = window.field(column);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);  // select all
        // Emptied first, so that a text found there afterwards can only come from the cut.
        QApplication::clipboard()->clear();
        const QString before = window.fieldText(column);
        // The key is pressed inside the event loop because in the locked box it has to end the
        // program, which shows as exit code 0. While editing, the loop must run into its limit
        // instead.
        const int code = runUntilTheProgramEnds(
            [box] { QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier); }, 500);
        QVERIFY(fx_->messages.requests().empty());
        if (editing) {
            QCOMPARE(code, kProgramStillRuns);
            QVERIFY(window.isVisible());
            QVERIFY(window.isEditState());
            QCOMPARE(QApplication::clipboard()->text(), before);
            QCOMPARE(window.fieldText(column), QString());
            QCOMPARE(window.Adodc1().value(column), QString());  // the pending edit follows
        } else {
            QCOMPARE(code, 0);
            QVERIFY(!window.isVisible());
            QCOMPARE(window.fieldText(column), before);
        }
    }

    // Every way of closing asks before it drops a record being added or edited, and does
    // what the answer says: 存檔 stores it and ends, 不存檔 drops it and ends, 取消 keeps the
    // window and the typing.
    void closingWithAPendingRecordAsksFirst_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("command");  // add or edit
        QTest::addColumn<int>("answer");
        const int save = corvilo::platform::kAnswerYes;
        const int discard = corvilo::platform::kAnswerNo;
        const int cancel = corvilo::platform::kAnswerCancel;
        QTest::newRow("close box, add, save") << u"close"_s << u"add"_s << save;
        QTest::newRow("close box, add, don't save") << u"close"_s << u"add"_s << discard;
        QTest::newRow("close box, add, cancel") << u"close"_s << u"add"_s << cancel;
        QTest::newRow("close box, edit, save") << u"close"_s << u"edit"_s << save;
        QTest::newRow("close box, edit, don't save") << u"close"_s << u"edit"_s << discard;
        QTest::newRow("close box, edit, cancel") << u"close"_s << u"edit"_s << cancel;
        QTest::newRow("Quit item, add, save") << u"quit"_s << u"add"_s << save;
        QTest::newRow("Quit item, edit, don't save") << u"quit"_s << u"edit"_s << discard;
        QTest::newRow("Quit item, add, cancel") << u"quit"_s << u"add"_s << cancel;
        QTest::newRow("Ctrl+X on a button, edit, save") << u"ctrl-x"_s << u"edit"_s << save;
        QTest::newRow("Ctrl+X on a button, add, cancel") << u"ctrl-x"_s << u"add"_s << cancel;
    }

    void closingWithAPendingRecordAsksFirst() {
        QFETCH(QString, how);
        QFETCH(QString, command);
        QFETCH(int, answer);
        frmmain& window = start(2);
        // Qt ends the program by itself only when the last window closes. With this one still
        // open, the loop ends only if closing the main window makes it end, and the dialog must
        // then go too.
        QWidget dialog;  // a modeless window of the program, as the search dialog
        dialog.show();
        fx_->click(command == u"add" ? RecordCommand::Add : RecordCommand::Edit);
        QWidget* box = window.field(0);
        box->setFocus();
        qobject_cast<QLineEdit*>(box)->selectAll();
        QTest::keyClicks(box, u"typed"_s);
        // The answer has to be set before the loop starts, because the question is raised and
        // answered inside it.
        fx_->messages.setNextAnswer(answer);
        const bool ends = answer != corvilo::platform::kAnswerCancel;
        const int code = runUntilTheProgramEnds(
            [&] {
                if (how == u"ctrl-x") {
                    // The focus moves to a button first: in the box, which takes typing here,
                    // Ctrl+X would cut the selected text and never reach the menu.
                    window.cmdcontrol(indexOf(RecordCommand::Save))->setFocus();
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
                } else if (how == u"quit") {
                    window.menuAction(u"Quit")->trigger();
                } else {
                    window.close();
                }
            },
            ends ? 5000 : 500);
        QCOMPARE(fx_->messages.lines(), QStringList{u"35 [Corvilo] 這筆資料還沒有存檔。\n"
                                                    u"結束之前要先存檔嗎?"_s});
        // The captions stand in the order of the answers Yes, No and Cancel, which the table above
        // uses as save, discard and cancel.
        QCOMPARE(fx_->messages.requests().front().captions,
                 (QStringList{u"存檔"_s, u"不存檔"_s, u"取消"_s}));
        QCOMPARE(code, ends ? 0 : kProgramStillRuns);
        QCOMPARE(window.isVisible(), !ends);
        QCOMPARE(dialog.isVisible(), !ends);
        // Saved, the record is shown in the view state; otherwise still as it was typed.
        QCOMPARE(window.isEditState(), answer != corvilo::platform::kAnswerYes);
        QCOMPARE(window.fieldText(0), u"typed"_s);
        // The window is destroyed before the stored names are read, so only what really reached
        // the file counts. The references and pointers to it are invalid from here on.
        fx_->window.reset();
        const QStringList stored = fx_->storedNames();
        if (answer == corvilo::platform::kAnswerYes) {
            // An added record comes after the two others; an edited one replaces r1, because the
            // window opens on the first record.
            QCOMPARE(stored, command == u"add" ? (QStringList{u"r1"_s, u"r2"_s, u"typed"_s})
                                               : (QStringList{u"typed"_s, u"r2"_s}));
        } else {
            QCOMPARE(stored, (QStringList{u"r1"_s, u"r2"_s}));
        }
    }

    void closingInTheViewStateAsksNothing() {
        frmmain& window = start(2);
        // Taken with the window already open, so the comparison is about closing alone: it must
        // leave the file's contents as they are.
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        QCOMPARE(runUntilTheProgramEnds([&] { window.close(); }), 0);
        QVERIFY(fx_->messages.requests().empty());
        fx_->window.reset();
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
    }

    // 存檔 at closing when the store refuses the record: the refusal is shown, and the
    // window stays with what was typed, to be corrected.
    void aRefusedSaveAtClosingKeepsTheWindow() {
        frmmain& window = start(2);
        fx_->click(RecordCommand::Edit);
        auto* box = qobject_cast<QLineEdit*>(window.field(0));
        // The box accepts all 256 characters, since it has no such limit itself; it is the save
        // that refuses them.
        const QString tooLong(256, u'長');
        box->setText(tooLong);
        fx_->messages.setNextAnswer(corvilo::platform::kAnswerYes);
        QCOMPARE(runUntilTheProgramEnds([&] { window.close(); }, 500), kProgramStillRuns);
        // The question comes first and the refusal second. A third message would mean that closing
        // had been tried again.
        QCOMPARE(fx_->messages.requests().size(), std::size_t{2});
        QCOMPARE(fx_->messages.requests()[1].text, u"發生錯誤!請檢查輸入的數據!"_s);
        QVERIFY(window.isVisible());
        QVERIFY(window.isEditState());
        QCOMPARE(window.fieldText(0), tooLong);
        fx_->window.reset();
        QCOMPARE(fx_->storedNames(), (QStringList{u"r1"_s, u"r2"_s}));
    }

    void closingOutsideTheEventLoopLeavesLaterLoopsWorking() {
        // As in a test or before the program's loop runs: nothing must make later event
        // loops return at once.
        frmmain& window = start(1);
        window.close();
        QVERIFY(!window.isVisible());
        QEventLoop loop;
        // A quit request left behind by close() would end this loop before the 50 ms are over and
        // with another code, so 5 shows that it ran its course.
        QTimer::singleShot(50, &loop, [&loop] { loop.exit(5); });
        QCOMPARE(loop.exec(), 5);
    }

    void typingWithoutAnyRowIsReportedOnce() {
        // A data file that is not a database: the window works as over an empty table.
        QFile file(fx_->dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x17'));
        file.close();
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        // open() takes the file as it lies; start() is given rows to fill it with and would not do
        // here.
        frmmain& window = fx_->open();
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()),
                 1);  // the file is reported at load
        fx_->click(RecordCommand::Add);
        QVERIFY(window.isEditState());
        window.field(0)->setFocus();
        // Three keys fail to reach a row but add a single message: the total goes from the one at
        // load to 2, so later keys are not reported again.
        QTest::keyClicks(window.field(0), u"abc"_s);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 2);
        QCOMPARE(fx_->messages.requests()[1].style, 16);
        fx_->click(RecordCommand::Save);  // the store cannot be reached: the save reports it, the
                                          // edit stays
        QCOMPARE(fx_->messages.requests()[2].text, u"發生錯誤!請檢查輸入的數據!"_s);
        QVERIFY(window.isEditState());
        // Cancel has to work without a row to go back to; it is the way out of the edit state
        // after the save was refused.
        fx_->click(RecordCommand::Cancel);
        QVERIFY(!window.isEditState());
        // The text no row took is gone from the box with the edit.
        QCOMPARE(window.fieldText(0), QString());
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
    }
};

// With Qt Widgets in the build this creates a QApplication, which the windows need and whose event
// loop runUntilTheProgramEnds() starts and ends several times in one run.
QTEST_MAIN(tst_frmmain)
#include "tst_frmmain.moc"
