/*
 * Drives the uninstaller's window with real clicks and key presses, and checks its look, its focus
 * and what an answer does to an installation on disk. Each test builds its own Form1, so no window
 * state passes from one to the next; what they share is fx_, rebuilt around each run, which
 * records the message boxes. Tests that answer the window first lay an installation, then act
 * inside endsTheProgram and look at what is left on disk. Tests of focus wait until the window is
 * active, because the application has no focus widget before that.
 */
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <optional>
#include <vector>

#include "DrawingFaces.h"
#include "Fonts.h"
#include "Form1.h"
#include "ProgramLoop.h"
#include "RemovalFixture.h"
#include "UninstallerFixture.h"
#include "UninstallerSetup.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::platform::MessageRequest;

// The window itself: its layout, its look, and every way of leaving it that must change
// nothing. A real installation lies under a temporary prefix, so that a wrong answer shows.
class tst_Form1 : public QObject {
    Q_OBJECT

private:
    // Optional so that it can be built and destroyed around each run: its callback holds a pointer
    // to the fixture, which emplace constructs in place and which is never moved.
    std::optional<UninstallerFixture> fx_;

    // Controls are found by object name and type together, and a mismatch in either gives null.
    // The object names are therefore something the window has to keep.
    static QLabel* label(Form1& form, const QString& name) { return form.findChild<QLabel*>(name); }
    static QPushButton* button(Form1& form, const QString& name) {
        return form.findChild<QPushButton*>(name);
    }

private Q_SLOTS:
    // Qt Test calls this once before the other slots, so the setup is in place before the first
    // window is built.
    void initTestCase() { corvilo::UninstallerSetup::configure(); }

    // Called before each test function and again for each data row, so a row starts with no
    // recorded messages.
    void init() { fx_.emplace(); }
    void cleanup() { fx_.reset(); }

    void windowIsFixedWithCloseBoxOnly() {
        Form1 form;
        QCOMPARE(form.windowTitle(), u"Corvilo移除程式"_s);
        QCOMPARE(form.size(), QSize(308, 87));
        // Equal minimum and maximum sizes are what stop the user from resizing the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags.testFlag(Qt::Window));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));  // only the hints asked for
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!form.windowIcon().isNull());
        QVERIFY(!form.windowIcon().pixmap(32).isNull());
        // The icon compiled into the program must match the icon file byte for byte, so changing
        // one without rebuilding the other fails here.
        QFile shipped(QStringLiteral(CORVILO_REMOVE_ICON));
        QFile embedded(u":/corvilo/corvilo-remove.svg"_s);
        QVERIFY(shipped.open(QIODevice::ReadOnly) && embedded.open(QIODevice::ReadOnly));
        QCOMPARE(embedded.readAll(), shipped.readAll());
    }

    void controlsSitWhereTheLayoutPutsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // A left edge of 66 pixels is 990 twips: at 96 dots per inch, 1440 twips to the inch make
        // 15 to a pixel.
        QTest::addColumn<QRect>("place");  // pixels, 15 twips each
        QTest::addColumn<bool>("visibleAtStart");
        QTest::newRow("Label1") << u"Label1"_s << u"是否移除\u0022Corvilo\u0022?"_s
                                << QRect(66, 14, 179, 22) << true;
        QTest::newRow("Label2") << u"Label2"_s << u"移除中..."_s << QRect(117, 31, 75, 25) << false;
        QTest::newRow("Command1") << u"Command1"_s << u"是"_s << QRect(41, 45, 54, 28) << true;
        QTest::newRow("Command2") << u"Command2"_s << u"否"_s << QRect(210, 46, 54, 28) << true;
    }

    void controlsSitWhereTheLayoutPutsThem() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, place);
        QFETCH(bool, visibleAtStart);
        Form1 form;
        // The window has to be shown first: a child of a hidden window reports itself invisible,
        // which would fail the rows that expect true.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* control = form.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->geometry(), place);
        QCOMPARE(control->isVisible(), visibleAtStart);
        if (auto* asLabel = qobject_cast<QLabel*>(control)) {
            QCOMPARE(asLabel->text(), caption);
            // The comparison turns into 1 or 0, so Label1 must hold exactly two quotes and Label2
            // none. The next check catches a caption whose quotes were escaped twice and kept a
            // backslash.
            QCOMPARE(asLabel->text().count(u'"'), 2 * int(name == u"Label1"_s));
            QVERIFY(!asLabel->text().contains(u'\\'));
            QCOMPARE(asLabel->font().families(), corvilo::platform::Fonts::mingFamilies());
            QCOMPARE(asLabel->font().pixelSize(), 16);  // 12 points at 96 dots per inch
            QVERIFY(asLabel->font().bold());
            QVERIFY(asLabel->focusPolicy() == Qt::NoFocus);
        } else {
            auto* asButton = qobject_cast<QPushButton*>(control);
            QVERIFY(asButton != nullptr);
            QCOMPARE(asButton->text(), caption);
            // With no default button, Enter has to go by the focus alone. answersThatChangeNothing
            // and enterOnYesRemoves depend on that from opposite sides.
            QVERIFY(!asButton->autoDefault());
            QVERIFY(!asButton->isDefault());
            QCOMPARE(asButton->font(), form.font());
        }
    }

    // The labels' face is a Traditional Chinese Ming face, not whatever the fallback finds,
    // and every caption fits in its control as drawn.
    void captionsFitTheirControls_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Label1", "Label2", "Command1", "Command2"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void captionsFitTheirControls() {
        QFETCH(QString, name);
        Form1 form;
        auto* control = form.findChild<QWidget*>(name);
        const QFontMetrics metrics(control->font());
        if (auto* asLabel = qobject_cast<QLabel*>(control)) {
            // One face for the whole caption means that no character was borrowed from another
            // font. value(0) gives an empty string for an empty list, so that case fails the check
            // below instead of asserting.
            const QStringList faces = hanFaces(asLabel->text(), asLabel->font());
            const QString family = faces.value(0);
            QVERIFY2(faces.size() == 1 &&
                         (family == u"AR PL UMing TW"_s || family.startsWith(u"Noto Serif CJK"_s)),
                     qPrintable(faces.join(u',')));
            // The text is laid out in the label's rectangle with the label's own alignment. Text
            // that is too large gives a rectangle reaching outside it, which the containment check
            // then reports with the size needed.
            const QRect needed = metrics.boundingRect(asLabel->contentsRect(),
                                                      int(asLabel->alignment()), asLabel->text());
            QVERIFY2(
                asLabel->contentsRect().contains(needed),
                qPrintable(u"%1 needs %2x%3"_s.arg(name).arg(needed.width()).arg(needed.height())));
        } else {
            auto* asButton = qobject_cast<QPushButton*>(control);
            QStyleOptionButton option;
            // initFrom copies the general widget state but not the caption, so the text is set by
            // hand. The style then gives the area left for it inside the button's frame.
            option.initFrom(asButton);
            option.text = asButton->text();
            const QRect contents =
                asButton->style()->subElementRect(QStyle::SE_PushButtonContents, &option, asButton);
            QVERIFY(metrics.horizontalAdvance(asButton->text()) <= contents.width());
            QVERIFY(metrics.height() <= contents.height());
        }
    }

    void opensCentredOnTheScreen() {
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The available area leaves out panels and docks, and the frame geometry below counts the
        // title bar where there is one. Centres are whole pixels, so rounding may shift each axis:
        // 1 across and 1 down make a Manhattan length of 2, which still passes.
        const QPoint screenCentre = form.screen()->availableGeometry().center();
        const QPoint offset = form.frameGeometry().center() - screenCentre;
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(u"off by %1,%2"_s.arg(offset.x()).arg(offset.y())));
    }

    // Activation puts the focus on "否", even where it had been moved before.
    void activationFocusesNo() {
        Form1 form;
        // Focus is put on the other button before the window appears, so the test passes only if
        // activation itself moves it.
        button(form, u"Command1"_s)->setFocus();
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), button(form, u"Command2"_s));
    }

    void tabOrderIsYesThenNo() {
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(button(form, u"Command1"_s)->nextInFocusChain(), button(form, u"Command2"_s));
        // The key goes to the window, not to a widget, so it takes the normal route through the
        // focus. The focus starts on Command2, the last button, and Tab wraps round to Command1.
        QTest::keyClick(form.windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(form, u"Command1"_s));
    }

    // Every answer but "是" leaves the installation as it was and shows nothing.
    void answersThatChangeNothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("否 clicked") << u"no"_s << true;
        QTest::newRow("close box") << u"close"_s << true;
        QTest::newRow("Enter at start") << u"enter"_s << true;
        QTest::newRow("keypad Enter at start") << u"keypad enter"_s << true;
        QTest::newRow("Space at start") << u"space"_s << true;
        // Esc is the one row that must leave the window open and the program running.
        QTest::newRow("Esc") << u"escape"_s << false;
    }

    void answersThatChangeNothing() {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        // Taken before the window exists, so that a change made merely by opening it would show as
        // well.
        const auto before = fixture.snapshot();

        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWindow* window = form.windowHandle();
        // Exactly one branch matches the row's answer. The two Enter rows differ in key code,
        // Key_Return for the main key and Key_Enter for the keypad, and the window has to accept
        // both.
        const auto act = [&] {
            if (answer == u"no"_s) QTest::mouseClick(button(form, u"Command2"_s), Qt::LeftButton);
            if (answer == u"close"_s) form.close();  // what the close box asks for
            if (answer == u"enter"_s) QTest::keyClick(window, Qt::Key_Return);
            if (answer == u"keypad enter"_s)
                QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
            if (answer == u"space"_s) QTest::keyClick(window, Qt::Key_Space);
            if (answer == u"escape"_s) QTest::keyClick(window, Qt::Key_Escape);
        };
        // The result must equal closes. Where an ending is expected the limit is a generous 10000;
        // for Esc nothing is due to happen, so a short limit of 500 keeps the test quick.
        QCOMPARE(endsTheProgram(act, closes ? 10000 : 500), closes);

        QCOMPARE(fixture.snapshot(), before);
        QCOMPARE(fx_->messages.requests().size(), std::size_t(0));
        // The form lives on the stack, so it can still be asked about its state after it has
        // closed.
        QCOMPARE(form.isVisible(), !closes);
        if (!closes) {  // still asking, as it started
            QVERIFY(label(form, u"Label1"_s)->isVisible());
            QVERIFY(!label(form, u"Label2"_s)->isVisible());
            QCOMPARE(QApplication::focusWidget(), button(form, u"Command2"_s));
        }
    }

    // Enter presses the focused button, so with the focus moved to "是" it removes.
    void enterOnYesRemoves() {
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(form, u"Command1"_s));
        QVERIFY(endsTheProgram([&form] { QTest::keyClick(form.windowHandle(), Qt::Key_Return); }));
        // The two folders and the uninstaller's own program are all that stays; the one message is
        // counted next.
        QCOMPARE(fixture.snapshot().keys(),
                 QStringList({u"drive_c/"_s, u"program/"_s, u"program/CorviloRemove"_s}));
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
    }

    // Screenshots of both states for a person to look at, when asked for.
    void bothStatesRender() {
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage asking = form.grab().toImage();
        // The second state is set up by hand instead of by pressing Command1, so the picture is
        // taken without starting a removal.
        label(form, u"Label1"_s)->hide();
        button(form, u"Command1"_s)->hide();
        button(form, u"Command2"_s)->hide();
        label(form, u"Label2"_s)->show();
        const QImage removing = form.grab().toImage();
        // grab() renders in device pixels: at a ratio of 2 the image is 616 by 174.
        QCOMPARE(asking.size(), QSize(308, 87) * form.devicePixelRatio());
        QVERIFY(asking != removing);
        // Without the variable only the size and the difference are checked. The folder must
        // already exist, since saving does not create it and a failed save fails the test.
        const QString folder = qEnvironmentVariable("CORVILO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QVERIFY(asking.save(folder + u"/form1-asking.png"_s));
            QVERIFY(removing.save(folder + u"/form1-removing.png"_s));
        }
    }
};

QTEST_MAIN(tst_Form1)
#include "tst_Form1.moc"
