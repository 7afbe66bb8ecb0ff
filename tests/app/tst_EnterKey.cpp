/*
 * Drives windows by keyboard. A test starts the main window on a small database through
 * WindowFixture, moves the focus with focusOn() and lets press() send the key to the widget that
 * has it. The result is read from the status text, the edit state, the stored rows and the
 * messages requested. init() builds a new fixture for each data row and cleanup() closes what is
 * still open, so rows share no window or database. A newly opened dialog must be active before it
 * can take the focus, so the tests wait for that first.
 */
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "DesktopScript.h"
#include "WindowFixture.h"
#include "frmAbout.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

namespace {

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The two keys differ in code and modifier: Key_Return for the main one, Key_Enter with
// KeypadModifier for the keypad's. A handler for one alone would miss the other.
Key enterKey(bool keypad) {
    return keypad ? Key{Qt::Key_Enter, Qt::KeypadModifier} : Key{Qt::Key_Return, Qt::NoModifier};
}

// A key as the user presses it: to whatever widget has the focus.
void press(const Key& key) {
    // Looked up at the moment of the press, so a key that goes to the wrong widget shows up as a
    // wrong result. A failing QVERIFY2 leaves only press(); the calling test runs on.
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "no widget has the focus");
    QTest::keyClick(target, key.key, key.modifiers);
}

void focusOn(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    // A disabled widget does not take the focus, and an inactive window does not report it, so
    // this confirms where the next key will go.
    QCOMPARE(QApplication::focusWidget(), widget);
}

frmsearch* openSearchDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A closed dialog can still be listed while its deletion is pending, so only a visible one
        // counts.
        if (auto* dialog = qobject_cast<frmsearch*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void flushDeletes() {
    // Carries out pending deleteLater() calls now, for all objects. Pointers to a window closed
    // earlier may dangle afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// Enter and the keypad's Enter press the button that has the focus, in the main window, the
// search dialog and the About box; in a text box they keep their own meaning.
class tst_EnterKey : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx_;

private Q_SLOTS:
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    // Runs after a failed test too, when a dialog may still be open. The windows are closed and
    // deleted before the fixture is destroyed.
    void cleanup() {
        if (frmAbout* box = frmAbout::loaded()) box->close();
        if (frmsearch* dialog = openSearchDialog()) dialog->close();
        flushDeletes();
        fx_.reset();
    }

    void mainWindowButton_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("editing");
        QTest::newRow("next, Return") << 2 << false << u"資料: 3 of 4"_s << u"r3"_s << false;
        QTest::newRow("next, keypad Enter") << 2 << true << u"資料: 3 of 4"_s << u"r3"_s << false;
        QTest::newRow("first") << 0 << false << u"資料: 1 of 4"_s << u"r1"_s << false;
        QTest::newRow("previous") << 1 << true << u"資料: 1 of 4"_s << u"r1"_s << false;
        QTest::newRow("last") << 3 << false << u"資料: 4 of 4"_s << u"r4"_s << false;
        // Add keeps "2 of 4" in the status and shows an empty name in the edit state; the total
        // does not grow yet.
        QTest::newRow("add") << 5 << true << u"資料: 2 of 4"_s << QString() << true;
        QTest::newRow("edit") << 7 << false << u"資料: 2 of 4"_s << u"r2"_s << true;
    }

    void mainWindowButton() {
        QFETCH(int, button);
        QFETCH(bool, keypad);
        QFETCH(QString, status);
        QFETCH(QString, name);
        QFETCH(bool, editing);
        frmmain& window = fx_->start(TestDatabase::numbered(4));
        // Starting on record 2 of 4 makes each move visible: first and previous lead to 1, next to
        // 3 and last to 4.
        fx_->click(RecordCommand::Next);
        focusOn(window.cmdcontrol(button));
        press(enterKey(keypad));
        QCOMPARE(window.statusText(), status);
        QCOMPARE(fx_->name(), name);
        QCOMPARE(window.isEditState(), editing);
        QVERIFY(fx_->messages.requests().empty());
    }

    void saveAndCancelAnswerEnter_data() {
        // stored is what the data file holds afterwards: save adds the typed name after r1 and r2,
        // cancel drops it.
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("save") << 8 << QStringList{u"r1"_s, u"r2"_s, u"新"_s};
        QTest::newRow("cancel") << 9 << QStringList{u"r1"_s, u"r2"_s};
    }

    void saveAndCancelAnswerEnter() {
        QFETCH(int, button);
        QFETCH(QStringList, stored);
        frmmain& window = fx_->start(TestDatabase::numbered(2));
        fx_->click(RecordCommand::Add);
        WindowFixture::type(window.field(0), u"新"_s);
        focusOn(window.cmdcontrol(button));
        press(enterKey(false));
        QVERIFY(!window.isEditState());
        QCOMPARE(fx_->storedNames(), stored);
    }

    void disabledButtonDoesNothing_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("editing");
        QTest::newRow("delete, in the edit state") << 6 << true;
        QTest::newRow("next, in the edit state") << 2 << true;
        QTest::newRow("save, in the view state") << 8 << false;
    }

    void disabledButtonDoesNothing() {
        QFETCH(int, button);
        QFETCH(bool, editing);
        frmmain& window = fx_->start(TestDatabase::numbered(3));
        if (editing) fx_->click(RecordCommand::Edit);
        QVERIFY(!window.cmdcontrol(button)->isEnabled());
        // The key sent to the button itself, as no focus can reach it.
        QTest::keyClick(window.cmdcontrol(button), Qt::Key_Return);
        QTest::keyClick(window.cmdcontrol(button), Qt::Key_Enter, Qt::KeypadModifier);
        // Rules out the effects that the button would have if it worked: another position, a
        // changed edit state, a question or a deleted row.
        QCOMPARE(window.statusText(), u"資料: 1 of 3"_s);
        QCOMPARE(window.isEditState(), editing);
        QVERIFY(fx_->messages.requests().empty());
        QCOMPARE(TestDatabase::countRows(fx_->dataFile()), 3);
    }

    void enterInAMessageBoxGoesToTheBox() {
        frmmain& window = fx_->start(TestDatabase::numbered(3));
        // The real question box, answered by Enter pressed wherever the focus is.
        bool focusWasInTheBox = false;
        // Instead of a prepared answer, this handler opens a real QMessageBox set up from the
        // request and returns what the user's key chose.
        fx_->messages.answerWith([&](const corvilo::platform::MessageRequest& request) {
            QMessageBox box;
            corvilo::platform::MessageBox::configure(box, request);
            // Queued before exec() and run by the box's own event loop, because exec() does not
            // return until the box is closed. The Enter pressed in here is what closes it.
            QTimer::singleShot(0, &box, [&] {
                QVERIFY(QTest::qWaitForWindowActive(&box));
                // Kept in a variable and checked after the box has closed, since a failing QVERIFY
                // in here would leave only the lambda.
                focusWasInTheBox = box.isAncestorOf(QApplication::focusWidget());
                press(enterKey(false));
            });
            box.exec();
            // Anything but the Yes button counts as No.
            return box.clickedButton() == box.button(QMessageBox::Yes)
                       ? int{corvilo::platform::kAnswerYes}
                       : int{corvilo::platform::kAnswerNo};
        });
        focusOn(window.cmdcontrol(6));
        press(enterKey(false));  // delete: asks, No being the box's default
        QVERIFY(focusWasInTheBox);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()),
                 1);  // asked once: Enter went nowhere else
        QCOMPARE(fx_->messages.requests()[0].style, 292);
        // Enter chose the default No, so all three rows are still there.
        QCOMPARE(TestDatabase::countRows(fx_->dataFile()), 3);
    }

    void enterInATextBoxKeepsItsMeaning() {
        frmmain& window = fx_->start(TestDatabase::numbered(3));
        focusOn(window.field(0));
        press(enterKey(false));  // view state: a locked line box does nothing
        press(enterKey(true));
        QCOMPARE(window.statusText(), u"資料: 1 of 3"_s);
        QVERIFY(!window.isEditState());
        QVERIFY(fx_->messages.requests().empty());

        fx_->click(RecordCommand::Edit);
        focusOn(window.field(corvilo::data::kRemark));
        auto* remark = qobject_cast<QPlainTextEdit*>(window.field(corvilo::data::kRemark));
        // Enter breaks the line at the cursor: at the end "r1-8" becomes "r1-8\n", while at the
        // start it would become "\nr1-8".
        remark->moveCursor(QTextCursor::End);
        press(enterKey(false));  // the remarks take a line break
        QCOMPARE(window.fieldText(corvilo::data::kRemark), u"r1-8\n"_s);
        focusOn(window.field(0));
        press(enterKey(false));  // a line box in the edit state: still nothing
        QVERIFY(window.isEditState());
        // The stored names are unchanged and the edit state is still on, so Enter in a line box
        // has not pressed save or cancel.
        QCOMPARE(fx_->storedNames(), (QStringList{u"r1"_s, u"r2"_s, u"r3"_s}));
    }

    void searchDialogButtons_data() {
        QTest::addColumn<bool>("onSearch");  // else on "取消"
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<QString>("status");
        // A search for r3 from record 1 leads to 3 of 4; cancelling stays on 1 of 4 although the
        // same text was typed.
        QTest::newRow("搜尋, Return") << true << false << u"資料: 3 of 4"_s;
        QTest::newRow("搜尋, keypad Enter") << true << true << u"資料: 3 of 4"_s;
        QTest::newRow("取消, Return") << false << false << u"資料: 1 of 4"_s;
        QTest::newRow("取消, keypad Enter") << false << true << u"資料: 1 of 4"_s;
    }

    void searchDialogButtons() {
        QFETCH(bool, onSearch);
        QFETCH(bool, keypad);
        QFETCH(QString, status);
        frmmain& window = fx_->start(TestDatabase::numbered(4));
        // trigger() returns with the dialog still open, so the test can go on to work with it.
        window.menuAction(u"scname")->trigger();
        frmsearch* dialog = openSearchDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->Text1()->setText(u"r3"_s);
        focusOn(onSearch ? dialog->Command1() : dialog->Command2());
        press(enterKey(keypad));
        // dialog may be deleted from here on, so the next check asks openSearchDialog() again and
        // does not use the pointer.
        flushDeletes();
        QVERIFY(openSearchDialog() == nullptr);  // both close the dialog
        QCOMPARE(window.statusText(), status);
        QVERIFY(fx_->messages.requests().empty());
    }

    void aboutBoxButtons_data() {
        QTest::addColumn<bool>("onSysInfo");  // else on cmdOK
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("log");
        const QStringList noSysInfo{u"box 0 [Corvilo] 目前無法提供系統資訊"_s};
        QTest::newRow("cmdOK, Return") << false << int{Qt::Key_Return} << true << QStringList();
        QTest::newRow("cmdOK, keypad Enter")
            << false << int{Qt::Key_Enter} << true << QStringList();
        QTest::newRow("cmdSysInfo, Return") << true << int{Qt::Key_Return} << false << noSysInfo;
        QTest::newRow("cmdSysInfo, keypad Enter")
            << true << int{Qt::Key_Enter} << false << noSysInfo;
        // The focus is on cmdSysInfo, yet Esc must close the box and log nothing, which shows that
        // cmdSysInfo was not pressed.
        QTest::newRow("cmdSysInfo, Esc presses cmdOK")
            << true << int{Qt::Key_Escape} << true << QStringList();
    }

    void aboutBoxButtons() {
        QFETCH(bool, onSysInfo);
        QFETCH(int, key);
        QFETCH(bool, closes);
        QFETCH(QStringList, log);
        frmmain& window = fx_->start({});
        // The message from cmdSysInfo is read from this script's log, not from fx_->messages.
        DesktopScript script;  // no system.reg under this prefix: the tool is not found
        window.menuAction(u"about")->trigger();
        frmAbout* box = frmAbout::loaded();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowActive(box));
        focusOn(onSysInfo ? box->cmdSysInfo() : box->cmdOK());
        press({static_cast<Qt::Key>(key),
               key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier});
        flushDeletes();
        // Asks loaded() and not box, which may already be deleted if the key closed the window.
        QCOMPARE(frmAbout::loaded() == nullptr, closes);
        QCOMPARE(script.log, log);
    }
};

// The tests create widgets, so the main function made here has to set up a QApplication.
QTEST_MAIN(tst_EnterKey)
#include "tst_EnterKey.moc"
