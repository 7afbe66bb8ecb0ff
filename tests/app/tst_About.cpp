/*
 * Checks the About box through its public accessors and through pixels grabbed from it: texts,
 * geometry, colours, focus, single instance and the ways to close it. Each test gets the box from
 * frmAbout::showAbout(), which hands back the one already loaded if there is one, so the tests
 * share that instance as global state. cleanup() therefore closes it and lets its deletion run
 * before the next test. Where a click or key could start a program or open a message box, a
 * DesktopScript stands in for the desktop and its log shows what happened.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "DesktopScript.h"
#include "frmAbout.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

// Lets a closed box finish unloading.
void settle() {
    // processEvents() called outside an event loop leaves deferred deletions in the queue, so they
    // are sent explicitly first; the null receiver means those of every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

// The About box: its texts and layout, at most one box, and closing it.
class tst_About : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once at the start, cleanup() after
    // each test and after each data row, and a slot ending in _data supplies the rows for the test
    // it is named after.
    void initTestCase();
    void cleanup();
    void loadSetsTheTexts();
    void layout_data();
    void layout();
    void centredOnTheScreen();
    void etchedSeparator();
    void readableInADarkTheme();
    void okIsDefaultAndHasTheFocus();
    void secondAboutBringsTheSameBoxWithoutLoading();
    void closingUnloads_data();
    void closingUnloads();
    void systemInformationButtonRunsTheLookup();
    void aboutCommandShowsTheBox();
};

void tst_About::initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
}

void tst_About::cleanup() {
    // Also runs after a test that failed halfway, so a box left open there does not reach the next
    // test with its changed texts.
    if (frmAbout* box = frmAbout::loaded()) box->close();
    settle();
    QVERIFY(frmAbout::loaded() == nullptr);
}

void tst_About::loadSetsTheTexts() {
    frmAbout* box = frmAbout::showAbout();
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("關於Corvilo"));
    QCOMPARE(box->lblTitle()->text(), QStringLiteral("關於Corvilo"));
    QCOMPARE(box->lblVersion()->text(), QStringLiteral("版本 1.0.0"));
    // The line above pins the number itself and this one ties it to the build's macro, so a new
    // version number needs the literal above changed too.
    QCOMPARE(frmAbout::versionLine(), QStringLiteral("版本 ") + QStringLiteral(CORVILO_VERSION));
    QVERIFY(box->lblDescription()->text().endsWith(QStringLiteral(CORVILO_WEBSITE)));
    QVERIFY(!box->Label1()->text().isEmpty());
    QVERIFY(!box->lblDisclaimer()->text().isEmpty());
    QCOMPARE(box->cmdOK()->text(), QStringLiteral("確定"));
    QCOMPARE(box->cmdSysInfo()->text(), QStringLiteral("系統資訊(&S)..."));
    QVERIFY(box->parentWidget() == nullptr);
    QVERIFY(!box->isModal());
    QVERIFY(box->isVisible());
}

void tst_About::layout_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");  // twips / 15
    QTest::newRow("lblTitle") << QStringLiteral("lblTitle") << QRect(70, 16, 259, 32);
    QTest::newRow("lblVersion") << QStringLiteral("lblVersion") << QRect(70, 52, 259, 15);
    QTest::newRow("Label1") << QStringLiteral("Label1") << QRect(69, 80, 259, 19);
    QTest::newRow("lblDescription") << QStringLiteral("lblDescription") << QRect(69, 106, 259, 19);
    QTest::newRow("lblDisclaimer") << QStringLiteral("lblDisclaimer") << QRect(17, 175, 260, 55);
    QTest::newRow("cmdOK") << QStringLiteral("cmdOK") << QRect(283, 175, 84, 23);
    QTest::newRow("cmdSysInfo") << QStringLiteral("cmdSysInfo") << QRect(284, 205, 83, 23);
}

void tst_About::layout() {
    QFETCH(QString, control);
    QFETCH(QRect, place);
    frmAbout* box = frmAbout::showAbout();
    QCOMPARE(box->size(), QSize(382, 237));
    QCOMPARE(box->minimumSize(), box->maximumSize());  // fixed: no maximising
    // Looks the control up by its object name, so the names in the rows must equal those the box
    // gives its children.
    const QWidget* widget = box->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(box->picIcon()->pos(), QPoint(16, 16));
    QCOMPARE(box->picIcon()->size(), QSize(32, 32));  // sized to its 32 x 32 picture
    QVERIFY(!box->picIcon()->pixmap().isNull());
}

void tst_About::centredOnTheScreen() {
    frmAbout* box = frmAbout::showAbout();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Sums the horizontal and vertical distance. QRect::center() rounds to whole pixels (a width
    // of 382 puts it 190 right of the left edge), so one pixel off on each axis is accepted.
    QVERIFY2((box->geometry().center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2")
                            .arg(box->geometry().center().x())
                            .arg(box->geometry().center().y())));
}

void tst_About::etchedSeparator() {
    frmAbout* box = frmAbout::showAbout();
    const QImage image = box->grab().toImage();
    for (const int x : {6, 100, 376}) {
        QCOMPARE(image.pixelColor(x, 163), QColor(128, 128, 128));
    }
    // The white line is two rows high and is sampled from x = 7, one pixel further right than the
    // grey line's first sample at 6.
    for (const int x : {7, 100, 376}) {
        QCOMPARE(image.pixelColor(x, 164), QColor(Qt::white));
        QCOMPARE(image.pixelColor(x, 165), QColor(Qt::white));
    }
    QVERIFY(image.pixelColor(100, 162) != QColor(128, 128, 128));
}

// Under a dark desktop palette the box still draws its black text on a light face: the
// pixels of a label are black on the box's light background, and so are the buttons'.
void tst_About::readableInADarkTheme() {
    // The palette belongs to the whole application. It is put back right after the grab, before
    // any check, because a failing QVERIFY2 returns from the function at once.
    const QPalette desktop = QApplication::palette();
    QPalette dark(QColor(53, 53, 53), QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    frmAbout* box = frmAbout::showAbout();
    const QImage image = box->grab().toImage();
    QApplication::setPalette(desktop);
    for (QWidget* widget : std::initializer_list<QWidget*>{box->Label1(), box->cmdOK()}) {
        const QRect place = widget->geometry();
        int darkest = 255;
        int lightest = 0;
        // bottom() and right() are the last pixels inside the rectangle, hence <=: Label1, at y =
        // 80 and 19 high, covers rows 80 to 98.
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                darkest = std::min(darkest, lightness);
                lightest = std::max(lightest, lightness);
            }
        }
        QVERIFY2(darkest < 60 && lightest > 200, qPrintable(QStringLiteral("%1: lightness %2 to %3")
                                                                .arg(widget->objectName())
                                                                .arg(darkest)
                                                                .arg(lightest)));
    }
    // Light text on a dark face would also give a wide range of lightness: 230 on 30 meets both
    // bounds above. This pixel lies above lblDisclaimer, which starts at y = 175, so it shows the
    // bare face alone.
    QVERIFY(image.pixelColor(100, 170).lightness() > 200);  // the face below the separator
}

void tst_About::okIsDefaultAndHasTheFocus() {
    frmAbout* box = frmAbout::showAbout();
    // Until the window is active, focusWidget() need not return any widget of the box.
    QVERIFY(QTest::qWaitForWindowActive(box));
    QVERIFY(box->cmdOK()->isDefault());
    QCOMPARE(QApplication::focusWidget(), box->cmdOK());
}

void tst_About::secondAboutBringsTheSameBoxWithoutLoading() {
    frmAbout* first = frmAbout::showAbout();
    // Loading sets the title, so this text survives only if the second call does not load again.
    // The box is hidden, not closed, since closing unloads it.
    first->lblTitle()->setText(QStringLiteral("changed since the box loaded"));
    first->hide();
    frmAbout* second = frmAbout::showAbout();
    QCOMPARE(second, first);
    QVERIFY(second->isVisible());
    QCOMPARE(second->lblTitle()->text(), QStringLiteral("changed since the box loaded"));
}

void tst_About::closingUnloads_data() {
    QTest::addColumn<int>("how");  // a key, or 0 for a click of cmdOK, -1 for the close box
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("click of cmdOK") << 0;
    QTest::newRow("close box") << -1;
}

void tst_About::closingUnloads() {
    QFETCH(int, how);
    DesktopScript script;  // records any start, so a wrong button cannot start anything real
    frmAbout* box = frmAbout::showAbout();
    QVERIFY(QTest::qWaitForWindowActive(box));
    box->lblTitle()->setText(QStringLiteral("changed"));
    // Qt's key codes are positive, so the sign separates a key from the two other ways. The key
    // goes to whichever widget has the focus, as a typed one would.
    if (how > 0) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(how));
    } else if (how == 0) {
        QTest::mouseClick(box->cmdOK(), Qt::LeftButton);
    } else {
        box->close();
    }
    settle();
    QVERIFY(frmAbout::loaded() == nullptr);
    QVERIFY(script.log.isEmpty());
    frmAbout* again = frmAbout::showAbout();
    QCOMPARE(again->lblTitle()->text(), QStringLiteral("關於Corvilo"));  // loaded afresh
}

void tst_About::systemInformationButtonRunsTheLookup() {
    DesktopScript script;  // no system.reg under this test's prefix
    frmAbout* box = frmAbout::showAbout();
    QTest::mouseClick(box->cmdSysInfo(), Qt::LeftButton);
    // Compares the whole log: exactly one message box, and no "start" entry from the program
    // starter.
    QCOMPARE(script.log, QStringList{QStringLiteral("box 0 [Corvilo] 目前無法提供系統資訊")});
    QVERIFY(frmAbout::loaded() == box);  // the box stays open
}

void tst_About::aboutCommandShowsTheBox() {
    DesktopCommands::about();
    QVERIFY(frmAbout::loaded() != nullptr);
    QVERIFY(frmAbout::loaded()->isVisible());
}

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(tst_About)
#include "tst_About.moc"
