/*
 * Runs searches through the real main window, from menu action to dialog to what the window shows
 * afterwards. Each test starts its own WindowFixture over a few contacts or none, triggers menu
 * items by name and picks the dialog up from the application's top-level windows, since it is not
 * a child of the main window. What counts here is that menu, dialog, cursor and window agree, also
 * while a record is being added and when the main window goes away.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ContactForm.h"
#include "WindowFixture.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

namespace {

// 李小龍 stands at 2 and 4, so a search from the first row has two candidates and must stop at the
// earlier one.
std::vector<TestDatabase::Row> fiveContacts() {
    std::vector<TestDatabase::Row> rows;
    for (const QString& name : {u"陳大文"_s, u"李小龍"_s, u"張三"_s, u"李小龍"_s, u"王五"_s}) {
        rows.push_back(TestDatabase::row(name));
    }
    return rows;
}

}  // namespace

// The Search menu of the real main window: its five items, the dialog and what the window
// shows after a search.
class tst_SearchWindow : public QObject {
    Q_OBJECT

private:
    static QList<frmsearch*> openDialogs() {
        QList<frmsearch*> dialogs;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // A closed dialog stays among the top-level windows until its deferred delete runs, so
            // only visible ones count as open.
            if (auto* dialog = qobject_cast<frmsearch*>(window); dialog && dialog->isVisible())
                dialogs << dialog;
        }
        return dialogs;
    }

    // Null for none and also for more than one, so a test that gets a dialog knows it is the only
    // one open.
    static frmsearch* theDialog() {
        const QList<frmsearch*> dialogs = openDialogs();
        return dialogs.size() == 1 ? dialogs.front() : nullptr;
    }

    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A hit and a miss both close the dialog, and the flush then deletes it: after such a search a
    // plain pointer held by the caller must not be used again.
    static void search(frmsearch* dialog, const QString& text) {
        dialog->Text1()->setText(text);
        QTest::mouseClick(dialog->Command1(), Qt::LeftButton);
        flushDeletes();
    }

private Q_SLOTS:
    // The fixture is a local variable of each test and already destroyed by now; this delivers any
    // deletes still pending from it.
    void cleanup() { flushDeletes(); }

    void eachItemOpensTheDialogWithItsPrompt_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("prompt");
        for (const auto& search : kSearchFields) {
            QTest::newRow(search.menuItem.toString().toUtf8().constData())
                << search.menuItem.toString() << search.prompt.toString();
        }
    }

    void eachItemOpensTheDialogWithItsPrompt() {
        QFETCH(QString, item);
        QFETCH(QString, prompt);
        WindowFixture fixture;
        frmmain& window = fixture.start(fiveContacts());
        // Moves from row 1 to row 2, so that the saved bookmark checked below differs from the
        // starting position.
        window.RunRecordCommand(RecordCommand::Next);
        window.menuAction(item)->trigger();
        frmsearch* dialog = theDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->Label1()->text(), prompt);
        QCOMPARE(window.state().SearchPrompt, prompt);
        QCOMPARE(window.state().SavedBookmark, std::optional<std::int64_t>(2));
        QVERIFY(!dialog->parentWidget());
        // Modeless: the main window still takes commands.
        window.RunRecordCommand(RecordCommand::Last);
        QCOMPARE(window.Adodc1().bookmark(), std::optional<std::int64_t>(5));
        QVERIFY(dialog->isVisible());
    }

    void foundRecordIsShown() {
        WindowFixture fixture;
        frmmain& window = fixture.start(fiveContacts());
        window.menuAction(u"scname")->trigger();
        search(theDialog(), u"李小龍"_s);
        QVERIFY(openDialogs().isEmpty());
        QCOMPARE(fixture.name(), u"李小龍"_s);
        QCOMPARE(window.statusText(), u"資料: 2 of 5"_s);
        QVERIFY(fixture.messages.requests().empty());
    }

    void unsuccessfulSearchLeavesTheStatusLine() {
        WindowFixture fixture;
        frmmain& window = fixture.start(fiveContacts());
        window.RunRecordCommand(RecordCommand::Next);
        window.RunRecordCommand(RecordCommand::Next);
        const QString before = window.statusText();
        QCOMPARE(before, u"資料: 3 of 5"_s);
        window.menuAction(u"scname")->trigger();
        // 李小 is only the beginning of a stored name. Whole values are compared, so it matches
        // nothing and the window stays with row 3.
        search(theDialog(), u"李小"_s);
        QCOMPARE(window.statusText(), before);
        QCOMPARE(fixture.name(), u"張三"_s);
        QCOMPARE(static_cast<int>(fixture.messages.requests().size()), 1);
        QCOMPARE(fixture.messages.requests().front().text, u"找不到相關資料!"_s);
        QCOMPARE(fixture.messages.requests().front().style, 64);
        QCOMPARE(fixture.messages.requests().front().title, u"Corvilo"_s);
        QVERIFY(openDialogs().isEmpty());
    }

    void searchItemOnAnEmptyTableOpensNothing() {
        WindowFixture fixture;
        frmmain& window = fixture.start({});
        const QString before = window.statusText();
        for (const auto& search : kSearchFields) window.menuAction(search.menuItem)->trigger();
        QVERIFY(openDialogs().isEmpty());
        QVERIFY(fixture.messages.requests().empty());
        QCOMPARE(window.state().SearchPrompt, QString());
        QCOMPARE(window.statusText(), before);
    }

    void anotherItemWhileOpenRefreshesThePrompt() {
        WindowFixture fixture;
        frmmain& window = fixture.start(fiveContacts());
        window.menuAction(u"scname")->trigger();
        QPointer<frmsearch> dialog = theDialog();
        dialog->Text1()->setText(u"kept"_s);
        // The cursor moves as the browse grid moves it, leaving SavedBookmark alone.
        QVERIFY(window.Adodc1().setBookmark(3));
        window.ShowRecordPosition();
        window.menuAction(u"sename")->trigger();
        QCOMPARE(theDialog(), dialog.data());
        QCOMPARE(dialog->Label1()->text(), u"請輸入英文姓名:"_s);
        QCOMPARE(dialog->Text1()->text(), u"kept"_s);
        QCOMPARE(window.state().SavedBookmark, std::optional<std::int64_t>(1));
        // The English name of 張三 is "張三-1"; in the Chinese-name column it is not found.
        search(dialog, u"張三-1"_s);
        // A failed search would leave a message and go back to row 1, so an empty list here and
        // row 3 below together prove a hit on the current row.
        QVERIFY(fixture.messages.requests().empty());
        QCOMPARE(fixture.name(), u"張三"_s);
        QCOMPARE(window.statusText(), u"資料: 3 of 5"_s);
    }

    void searchWhileAddingDoesNothing() {
        WindowFixture fixture;
        frmmain& window = fixture.start(fiveContacts());
        window.menuAction(u"scname")->trigger();
        frmsearch* dialog = theDialog();
        fixture.click(RecordCommand::Add);  // 新增
        QVERIFY(window.isEditState());
        const QString status = window.statusText();
        // The text exists at row 5, so a search let through by either the button or Return would
        // find it; isAddingNew() below shows that the new record is still pending instead.
        dialog->Text1()->setText(u"王五"_s);
        QTest::mouseClick(dialog->Command1(), Qt::LeftButton);
        QTest::keyClick(dialog->Text1(), Qt::Key_Return);
        flushDeletes();
        QCOMPARE(theDialog(), dialog);
        QVERIFY(window.isEditState());
        QVERIFY(window.Adodc1().isAddingNew());
        QCOMPARE(window.statusText(), status);
        QVERIFY(fixture.messages.requests().empty());

        fixture.click(RecordCommand::Cancel);  // 取消
        QVERIFY(!window.isEditState());
        // The pointer is still good, because the refused searches left the dialog open.
        search(dialog, u"王五"_s);
        QCOMPARE(fixture.name(), u"王五"_s);
        QCOMPARE(window.statusText(), u"資料: 5 of 5"_s);
    }

    void closingTheMainWindowTakesTheDialog() {
        WindowFixture fixture;
        fixture.start(fiveContacts());
        fixture.window->menuAction(u"stp")->trigger();
        QPointer<frmsearch> dialog = theDialog();
        QVERIFY(dialog);
        // Having no parent, the dialog is not deleted by Qt's ownership when the window is
        // destroyed; the window's own teardown has to take it along, and the QPointer turning null
        // shows that it did.
        fixture.window.reset();
        flushDeletes();
        QVERIFY(!dialog);
    }
};

QTEST_MAIN(tst_SearchWindow)
#include "tst_SearchWindow.moc"
