/*
 * Drives the search menu and its dialog through whole searches over a small data file, then checks
 * the cursor, the status line and the recorded message boxes. A typical test fills the file with
 * openOver(), places the cursor with standOn(), opens the dialog for a prompt and fires the search
 * by button or key. Cursor, ProgramState and edit flag are shared with the menu, so a test can
 * change them behind an open dialog and watch how the next search reacts. init() builds the set
 * anew for each test; cleanup() takes it down.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "ContactForm.h"
#include "MessageBoxRecorder.h"
#include "PositionText.h"
#include "RecordCursor.h"
#include "SearchMenu.h"
#include "TestDatabase.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::RecordCursor;
using corvilo::platform::MessageRequest;

namespace {

// The search picks its column by the prompt text, so these strings serve as keys as well as labels
// and have to equal the prompts the menu offers.
const QString kCName = u"請輸入中文姓名:"_s;
const QString kEName = u"請輸入英文姓名:"_s;
const QString kTp = u"請輸入電話號碼:"_s;
const QString kEmail = u"請輸入電子郵件:"_s;
const QString kIcq = u"請輸入ICQ號碼:"_s;
const QString kNotFound = u"找不到相關資料!"_s;
const QString kEnterText = u"請輸入搜尋數據"_s;

TestDatabase::Row contact(const QString& cname, const QString& ename, const QString& tp,
                          const QString& email, const QString& icq) {
    return {cname, ename, u"男"_s, u"1970-01-01"_s, u"香港"_s, tp, email, icq, u"備註"_s};
}

// Ten contacts whose values repeat where the search rules need it: 陳大文 at 1 and 3,
// 李小龍 at 2 and 9, LIKE's wildcards and a quote in names.
std::vector<TestDatabase::Row> contacts() {
    // Positions count from 1 and the tests name them by number, so inserting or moving a row
    // shifts the expected results. 5555 is the telephone at 2 and 3. axb stands at 6, ahead of a_b
    // at 7, so that an underscore taken as a wildcard would stop one row early.
    return {
        contact(u"陳大文"_s, u"Chan"_s, u"2345"_s, u"chan@example.com"_s, u"1001"_s),
        contact(u"李小龍"_s, u"Lee"_s, u"5555"_s, u"lee@example.com"_s, u"1002"_s),
        contact(u"陳大文"_s, u"Chan Tai Man"_s, u"5555"_s, u"tm@example.com"_s, u"1003"_s),
        contact(u"O'Brien"_s, u"o'brien"_s, u"1234"_s, u"ob@example.com"_s, u"1004"_s),
        contact(u"100%"_s, u"Percent"_s, u"9999"_s, u"pc@example.com"_s, u"1005"_s),
        contact(u"axb"_s, u"Axb"_s, u"8888"_s, u"axb@example.com"_s, u"1006"_s),
        contact(u"a_b"_s, u"A_b"_s, u"7777"_s, u"a_b@example.com"_s, u"1007"_s),
        contact(u"C:\\dir"_s, u"Back\\slash"_s, u"6666"_s, u"bs@example.com"_s, u"1008"_s),
        contact(u"李小龍"_s, u"  "_s, u"4444"_s, u"lee2@example.com"_s, u"1009"_s),
        contact(u"張三"_s, u"Cheung"_s, u"3333"_s, u"zs@example.com"_s, u"1010"_s),
    };
}

}  // namespace

// The search menu and the search dialog over a real data file, with the main window's part
// played by a status line and an edit-state flag.
class tst_Search : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<RecordCursor> cursor_;
    ProgramState state_;
    QString status_;
    bool editState_ = false;
    // Counts calls to showRecordPosition() since the last openOver() or standOn(), which set it
    // back to 0; a test that finds 0 knows the search never asked for a new status line.
    int statusWrites_ = 0;
    std::optional<MessageBoxRecorder> messages_;
    std::unique_ptr<SearchMenu> menu_;

    void openOver(const std::vector<TestDatabase::Row>& rows) {
        TestDatabase::create(path_, rows);
        QVERIFY(cursor_->open(path_));
        showRecordPosition();
        statusWrites_ = 0;
    }

    // As the main window does it: the position, left as it was without a current row.
    void showRecordPosition() {
        ++statusWrites_;
        if (const auto text = corvilo::mainModule::positionText(*cursor_)) status_ = *text;
    }

    void standOn(std::int64_t position) {
        QVERIFY(cursor_->setBookmark(position));
        showRecordPosition();
        statusWrites_ = 0;
    }

    // Returns what the menu holds after the request: a new dialog, the one already open, or null
    // when there was no current record to search from.
    frmsearch* openDialog(const QString& prompt) {
        menu_->open(prompt);
        return menu_->dialog();
    }

    // A closed dialog is deleted by a posted DeferredDelete event, which Qt normally handles on
    // returning to the event loop. A test function does not return there midway, so the events are
    // sent by hand, with nullptr standing for all receivers.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // -1 means no current row; it cannot be mistaken for a position, since those start at 1.
    std::int64_t position() const { return cursor_->bookmark().value_or(-1); }

    // The count is checked before front() is used, which has no meaning on an empty list: a failed
    // QCOMPARE returns from this function at once.
    void expectOnlyMessage(const QString& text) {
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests().front().text, text);
        QCOMPARE(messages_->requests().front().style, 64);
        QCOMPARE(messages_->requests().front().title, u"Corvilo"_s);
    }

    enum Trigger { Click, ReturnKey, EnterKey };

    static void trigger(frmsearch* dialog, Trigger how) {
        switch (how) {
            case Click:
                QTest::mouseClick(dialog->Command1(), Qt::LeftButton);
                break;
            case ReturnKey:
                QTest::keyClick(dialog->Text1(), Qt::Key_Return);
                break;
            case EnterKey:
                QTest::keyClick(dialog->Text1(), Qt::Key_Enter, Qt::KeypadModifier);
                break;
        }
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(u"data.mdb"_s);
        cursor_ = std::make_unique<RecordCursor>();
        state_ = ProgramState();
        status_ = u"(not written)"_s;
        editState_ = false;
        menu_ = std::make_unique<SearchMenu>(SearchContext{
            *cursor_, state_, [this] { showRecordPosition(); }, [this] { return editState_; }});
        messages_.emplace();
    }

    void cleanup() {
        // The menu goes while the cursor it works on still exists, then the pending dialog deletes
        // run, and only then is the cursor released. Without this, the next init() would replace
        // the cursor under the old menu.
        menu_.reset();
        flushDeletes();
        cursor_.reset();
        messages_.reset();
    }

    // The rule behind the table: whole values are compared, from the current row down to the end
    // of the file; only when nothing matches there does the nearest match before the start count.
    void searchFindsTheNearestMatch_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");  // 0: nothing found

        QTest::newRow("own value stays") << kCName << 3 << u"陳大文"_s << 3;
        QTest::newRow("before and after: first after") << kCName << 2 << u"陳大文"_s << 3;
        QTest::newRow("after only, two of them: first") << kCName << 1 << u"李小龍"_s << 2;
        // Row 2 is two away and row 9 five away, yet 9 wins, because later rows are tried before
        // earlier ones.
        QTest::newRow("before and after, far after") << kCName << 4 << u"李小龍"_s << 9;
        // Nothing from 10 on matches, so of the earlier rows 1 and 3 the one closest to the start
        // is taken.
        QTest::newRow("only before: nearest below") << kCName << 10 << u"陳大文"_s << 3;
        QTest::newRow("only before, from the last") << kCName << 10 << u"O'Brien"_s << 4;
        QTest::newRow("partial value") << kCName << 1 << u"陳大"_s << 0;
        QTest::newRow("longer value") << kCName << 1 << u"陳大文文"_s << 0;
        QTest::newRow("trailing blank counts") << kCName << 1 << u"陳大文 "_s << 0;
        QTest::newRow("single quote") << kCName << 1 << u"O'Brien"_s << 4;
        QTest::newRow("single quote, partial") << kCName << 1 << u"O'Brie"_s << 0;
        // Set between single quotes as it stands, this text would turn the criterion into
        // cname='x' OR cname<>'' and row 1 would match; taken as a plain value it equals no name.
        QTest::newRow("quotes cannot widen the criterion")
            << kCName << 1 << u"x' OR cname<>'"_s << 0;
        QTest::newRow("lone quote") << kCName << 1 << u"'"_s << 0;
        QTest::newRow("percent literal") << kCName << 1 << u"100%"_s << 5;
        QTest::newRow("percent alone is no wildcard") << kCName << 1 << u"%"_s << 0;
        QTest::newRow("underscore literal, not axb") << kCName << 1 << u"a_b"_s << 7;
        QTest::newRow("backslash") << kCName << 1 << u"C:\\dir"_s << 8;
        // Blanks are data: the two typed here match the two stored at row 9, while the single one
        // in the next case matches nothing, so the text must not be trimmed or padded.
        QTest::newRow("only blanks, as typed") << kEName << 1 << u"  "_s << 9;
        QTest::newRow("one blank is not two") << kEName << 1 << u" "_s << 0;
        QTest::newRow("English name, letter case ignored") << kEName << 1 << u"lee"_s << 2;
        QTest::newRow("English name with quote") << kEName << 1 << u"O'BRIEN"_s << 4;
        QTest::newRow("telephone, nearest below") << kTp << 4 << u"5555"_s << 3;
        QTest::newRow("e-mail") << kEmail << 1 << u"a_b@example.com"_s << 7;
        QTest::newRow("ICQ") << kIcq << 10 << u"1008"_s << 8;
        QTest::newRow("prompt picks the column") << kCName << 1 << u"5555"_s << 0;
        QTest::newRow("telephone is not ICQ") << kTp << 1 << u"1002"_s << 0;
    }

    void searchFindsTheNearestMatch() {
        QFETCH(QString, prompt);
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(int, found);
        openOver(contacts());
        standOn(start);

        QPointer<frmsearch> dialog = openDialog(prompt);
        QVERIFY(dialog);
        QCOMPARE(state_.SavedBookmark, std::optional<std::int64_t>(start));
        dialog->Text1()->setText(text);
        trigger(dialog, Click);

        QCOMPARE(position(), found ? found : start);
        QCOMPARE(status_, u"資料: %1 of 10"_s.arg(found ? found : start));
        if (found) {
            QVERIFY(messages_->requests().empty());
        } else {
            expectOnlyMessage(kNotFound);
        }
        // The dialog goes in two stages. The menu lets go of it and it is hidden at once, but the
        // object lives on until its deferred delete is delivered; hence isVisible() can still be
        // called here, and the QPointer turns null only after flushDeletes().
        QVERIFY(!menu_->dialog());
        QVERIFY(!dialog->isVisible());
        flushDeletes();
        QVERIFY(!dialog);
    }

    void enterSearchesAsTheButtonDoes_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("button") << int{Click};
        QTest::newRow("Return") << int{ReturnKey};
        QTest::newRow("keypad Enter") << int{EnterKey};
    }

    void enterSearchesAsTheButtonDoes() {
        QFETCH(int, how);
        openOver(contacts());
        frmsearch* dialog = openDialog(kEName);
        QTest::keyClicks(dialog->Text1(), u"Cheung"_s);
        QCOMPARE(dialog->Text1()->text(), u"Cheung"_s);
        trigger(dialog, static_cast<Trigger>(how));
        QCOMPARE(position(), 10);
        QVERIFY(messages_->requests().empty());
        QVERIFY(!menu_->dialog());
    }

    void emptyTextAsksForText_data() { enterSearchesAsTheButtonDoes_data(); }

    void emptyTextAsksForText() {
        QFETCH(int, how);
        openOver(contacts());
        standOn(4);
        frmsearch* dialog = openDialog(kCName);
        trigger(dialog, static_cast<Trigger>(how));
        expectOnlyMessage(kEnterText);
        // An empty text is not a failed search: the message appears, but the dialog stays open and
        // neither the cursor nor the status line is touched.
        QCOMPARE(menu_->dialog(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(position(), 4);
        QCOMPARE(statusWrites_, 0);

        // The user types and tries again in the same dialog.
        QTest::keyClicks(dialog->Text1(), u"1234"_s);
        // The column follows SearchPrompt at the moment of the search, not at opening. 1234 is the
        // telephone number of row 4, the current one, so the cursor stays and the message count
        // remains 1; in the name column nothing would match and a second message would appear.
        state_.SearchPrompt = kTp;
        trigger(dialog, static_cast<Trigger>(how));
        QCOMPARE(position(), 4);
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QVERIFY(!menu_->dialog());
    }

    void unsuccessfulSearchLeavesTheStatusLine() {
        openOver(contacts());
        standOn(6);
        const QString before = status_;
        frmsearch* dialog = openDialog(kCName);
        dialog->Text1()->setText(u"無此人"_s);
        trigger(dialog, Click);
        QCOMPARE(status_, before);
        QCOMPARE(position(), 6);
        expectOnlyMessage(kNotFound);
    }

    void searchItemWithoutCurrentRecordOpensNothing_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("place");  // 0 first row, -1 before the first, 1 past the last
        QTest::newRow("empty table") << 0 << 0;
        QTest::newRow("before the first") << 3 << -1;
        QTest::newRow("past the last") << 3 << 1;
    }

    void searchItemWithoutCurrentRecordOpensNothing() {
        QFETCH(int, rows);
        QFETCH(int, place);
        openOver(TestDatabase::numbered(rows));
        // One step back from the first row, or one step on from the last, succeeds as a move but
        // leaves the cursor without a current row.
        if (place < 0) QVERIFY(cursor_->movePrevious());
        if (place > 0) {
            QVERIFY(cursor_->moveLast());
            QVERIFY(cursor_->moveNext());
        }
        state_.SearchPrompt = u"earlier"_s;
        for (const auto& search : kSearchFields) menu_->open(search.prompt);
        QVERIFY(!menu_->dialog());
        QCOMPARE(state_.SearchPrompt, u"earlier"_s);
        QVERIFY(!state_.SavedBookmark);
        QVERIFY(messages_->requests().empty());
        // menu_->dialog() alone would miss a dialog that was created but not kept, so the
        // top-level windows are looked through as well.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<frmsearch*>(window));
    }

    // A second item reuses the open dialog. Label and SearchPrompt change, while the typed text
    // and SavedBookmark stay: the position to go back to is still 2, although the cursor has moved
    // to 5.
    void secondItemRefreshesOnlyThePrompt() {
        openOver(contacts());
        standOn(2);
        frmsearch* dialog = openDialog(kCName);
        QCOMPARE(dialog->Label1()->text(), kCName);
        QTest::keyClicks(dialog->Text1(), u"typed"_s);

        // The user moves in the main window, then picks the English-name search.
        standOn(5);
        frmsearch* again = openDialog(kEName);
        QCOMPARE(again, dialog);
        QVERIFY(again->isVisible());
        QCOMPARE(state_.SearchPrompt, kEName);
        QCOMPARE(dialog->Label1()->text(), kEName);
        QCOMPARE(dialog->Text1()->text(), u"typed"_s);
        QCOMPARE(state_.SavedBookmark, std::optional<std::int64_t>(2));

        // The search uses the new column, from where the cursor stands now.
        dialog->Text1()->setText(u"lee"_s);
        trigger(dialog, Click);
        // Row 2 is both the match for "lee" and the saved position; the empty message list below
        // is what tells a hit from a failed search that went back.
        QCOMPARE(position(), 2);
        QVERIFY(messages_->requests().empty());
    }

    void failedSearchGoesBackToWhereTheDialogOpened() {
        openOver(contacts());
        standOn(2);
        frmsearch* dialog = openDialog(kCName);
        standOn(7);  // moved in the main window while the dialog was open
        dialog->Text1()->setText(u"無此人"_s);
        trigger(dialog, Click);
        QCOMPARE(position(), 2);
        // The status line follows the restored record, not the one the search started from.
        QCOMPARE(status_, u"資料: 2 of 10"_s);
        expectOnlyMessage(kNotFound);
    }

    // The edit state is checked ahead of the empty-text message and of any cursor move. The dialog
    // and its text survive the refusal, which is why the last part can search without typing
    // again.
    void searchInEditStateDoesNothing() {
        openOver(contacts());
        standOn(3);
        frmsearch* dialog = openDialog(kCName);
        editState_ = true;
        trigger(dialog, Click);  // not even the empty text is answered
        dialog->Text1()->setText(u"張三"_s);
        trigger(dialog, Click);
        trigger(dialog, ReturnKey);
        QCOMPARE(position(), 3);
        QVERIFY(messages_->requests().empty());
        QCOMPARE(statusWrites_, 0);
        QCOMPARE(menu_->dialog(), dialog);
        QVERIFY(dialog->isVisible());

        // Once the record is saved or cancelled the same dialog searches.
        editState_ = false;
        trigger(dialog, Click);
        QCOMPARE(position(), 10);
        QVERIFY(!menu_->dialog());
    }

    void searchWithoutCurrentRecordReportsNotFound_data() {
        QTest::addColumn<bool>("emptyTable");
        QTest::newRow("past the last") << false;
        QTest::newRow("table emptied") << true;
    }

    // In the past-the-last case 張三 does exist, at row 10; the not-found answer comes from the lack
    // of a current row to start from, not from the data.
    void searchWithoutCurrentRecordReportsNotFound() {
        QFETCH(bool, emptyTable);
        openOver(contacts());
        standOn(4);
        frmsearch* dialog = openDialog(kCName);
        if (emptyTable) {
            while (cursor_->recordCount() > 0) {
                QVERIFY(cursor_->moveFirst());
                QVERIFY(cursor_->deleteCurrent());
            }
        } else {
            QVERIFY(cursor_->moveLast());
            QVERIFY(cursor_->moveNext());
        }
        dialog->Text1()->setText(u"張三"_s);
        trigger(dialog, Click);
        expectOnlyMessage(kNotFound);
        QVERIFY(!menu_->dialog());
        if (emptyTable) {
            // With no rows left there is nothing to go back to, so the saved position 4 has no
            // effect and the cursor is before the first and past the last at once.
            QVERIFY(cursor_->bof() && cursor_->eof());
        } else {
            QCOMPARE(position(), 4);
        }
    }

    // Bookmarks are positions among the present rows, not lasting row identities. Deleting rows 10
    // and 1 leaves eight, numbered 1 to 8; the saved position 10 lies beyond them, so going back
    // ends on the last row.
    void restoreWhenTheSavedPositionIsGone() {
        openOver(contacts());
        standOn(10);
        frmsearch* dialog = openDialog(kCName);
        QVERIFY(cursor_->deleteCurrent());
        QVERIFY(cursor_->setBookmark(1));
        QVERIFY(cursor_->deleteCurrent());
        QCOMPARE(cursor_->recordCount(), 8);
        dialog->Text1()->setText(u"無此人"_s);
        trigger(dialog, Click);
        QCOMPARE(position(), 8);
        QCOMPARE(status_, u"資料: 8 of 8"_s);
        expectOnlyMessage(kNotFound);
    }

    void cancelAndCloseBoxOnlyUnload_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("取消") << false;
        QTest::newRow("close box") << true;
    }

    void cancelAndCloseBoxOnlyUnload() {
        QFETCH(bool, closeBox);
        openOver(contacts());
        standOn(3);
        QPointer<frmsearch> dialog = openDialog(kCName);
        // The text matches row 10, so a search started by cancelling or closing would show as a
        // moved cursor.
        dialog->Text1()->setText(u"張三"_s);
        if (closeBox) {
            QVERIFY(dialog->close());
        } else {
            QTest::mouseClick(dialog->Command2(), Qt::LeftButton);
        }
        QVERIFY(!menu_->dialog());
        flushDeletes();
        QVERIFY(!dialog);
        QCOMPARE(position(), 3);
        QCOMPARE(statusWrites_, 0);
        QVERIFY(messages_->requests().empty());

        // The next item loads afresh: empty text, the position taken again.
        standOn(6);
        frmsearch* fresh = openDialog(kTp);
        QVERIFY(fresh);
        QCOMPARE(fresh->Text1()->text(), QString());
        QCOMPARE(fresh->Label1()->text(), kTp);
        QCOMPARE(state_.SavedBookmark, std::optional<std::int64_t>(6));
    }

    void nextItemAfterSearchLoadsAfresh() {
        openOver(contacts());
        frmsearch* first = openDialog(kCName);
        first->Text1()->setText(u"張三"_s);
        trigger(first, Click);
        // Even before the closed dialog is deleted, a new one is loaded.
        frmsearch* second = openDialog(kCName);
        QVERIFY(second);
        // No deferred deletes have been flushed, so the first dialog still occupies its memory and
        // the second cannot have been given the same address; that makes the comparison
        // meaningful.
        QVERIFY(second != first);
        QCOMPARE(second->Text1()->text(), QString());
        QCOMPARE(state_.SavedBookmark, std::optional<std::int64_t>(10));
    }

    void dialogLooksAsDesigned() {
        openOver(contacts());
        frmsearch* dialog = openDialog(kIcq);
        QCOMPARE(dialog->windowTitle(), u"搜尋資料"_s);
        QVERIFY(!dialog->parentWidget());
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QCOMPARE(dialog->size(), QSize(211, 118));
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred up to the window frame's few pixels.
        QVERIFY((dialog->frameGeometry().center() - screen.center()).manhattanLength() <= 6);

        QCOMPARE(dialog->Label1()->text(), kIcq);
        QCOMPARE(dialog->Label1()->geometry(), QRect(24, 13, 155, 16));
        QVERIFY(dialog->Label1()->alignment() & Qt::AlignHCenter);
        QVERIFY(!dialog->Label1()->autoFillBackground());
        QCOMPARE(dialog->Text1()->geometry(), QRect(14, 43, 183, 21));
        QCOMPARE(dialog->Command1()->geometry(), QRect(15, 79, 57, 26));
        QCOMPARE(dialog->Command2()->geometry(), QRect(140, 80, 57, 26));
        QCOMPARE(dialog->Command1()->text(), u"搜尋"_s);
        QCOMPARE(dialog->Command2()->text(), u"取消"_s);
        // With both flags off, Enter in the text box cannot press a button by default; the dialog
        // has to start the search itself.
        for (QPushButton* button : {dialog->Command1(), dialog->Command2()}) {
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        QCOMPARE(dialog->focusWidget(), dialog->Text1());
        QCOMPARE(dialog->Text1()->nextInFocusChain(), dialog->Command1());
        QCOMPARE(dialog->Command1()->nextInFocusChain(), dialog->Command2());
        // QLineEdit stops at 32767 characters unless told otherwise, so the dialog must raise the
        // limit itself.
        QVERIFY(dialog->Text1()->maxLength() > 65535);

        // Escape is no cancel button: the dialog stays.
        QTest::keyClick(dialog->Text1(), Qt::Key_Escape);
        QCOMPARE(menu_->dialog(), dialog);
        QVERIFY(dialog->isVisible());
    }
};

QTEST_MAIN(tst_Search)
#include "tst_Search.moc"
