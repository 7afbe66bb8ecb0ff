/*
 * Presses the window's record commands by index and checks what the user sees against what the
 * data file holds. A test seeds a table through start(), brings the window to a position with
 * clicks, runs one command, and compares status line, name, edit state, recorded messages and
 * stored rows. Answers to message boxes have to be set before the command that asks, since the
 * click returns only when the command is done. File hashes taken before and after show that a
 * cancelled or refused command wrote nothing. Two positions matter throughout: the cursor's own
 * bookmark and the window's SavedBookmark, which can differ.
 */
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <limits>
#include <utility>

#include "ContactColumns.h"
#include "RequiredComponent.h"
#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

// The clicks columns hold a QList<int>, and QTest stores column values through the meta-type
// system.
Q_DECLARE_METATYPE(QList<int>)

namespace {

const QString kSaveFailure = u"發生錯誤!請檢查輸入的數據!"_s;
const QString kDeleteQuestion = u"是否刪除這筆資料?"_s;

}  // namespace

// The ten record commands, driven through the window's buttons and menu items.
class tst_RecordCommands : public QObject {
    Q_OBJECT

private:
    // A new fixture for each data row, so recorded messages and prepared answers never reach the
    // next one.
    std::unique_ptr<WindowFixture> fx_;

    // Row n is seeded with the name rn, and its other columns with rn-column: r3 has r3-1 in
    // column 1 and r3-8 in the remark.
    frmmain& start(int rows) { return fx_->start(TestDatabase::numbered(rows)); }

    // Where the window stands: status line, the name shown, and whether it is editing.
    void expectAt(const QString& status, const QString& name) {
        // The last three checks describe the view state: no edit open, Save (8) disabled and Add
        // (5) enabled. A failing check returns from this helper only, so the calling test is
        // marked as failed but may run on.
        QCOMPARE(fx_->window->statusText(), status);
        QCOMPARE(fx_->name(), name);
        QVERIFY(!fx_->window->isEditState());
        QVERIFY(!fx_->window->cmdcontrol(8)->isEnabled());
        QVERIFY(fx_->window->cmdcontrol(5)->isEnabled());
    }

    // Types at the cursor and clears nothing first, so text already in the box stays unless the
    // caller has selected it. Tests that type into a filled box therefore read the result back
    // instead of assuming it.
    void typeInto(int column, const QString& text) {
        QWidget* box = fx_->window->field(column);
        box->setFocus();
        WindowFixture::type(box, text);
    }

private Q_SLOTS:
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    void cleanup() { fx_.reset(); }

    void navigation_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("saved");
        // Clicks are command indexes: 0 First, 1 Previous, 2 Next, 3 Last. The saved column is the
        // SavedBookmark expected after the final click.
        QTest::newRow("next") << 3 << QList<int>{2} << u"資料: 2 of 3"_s << u"r2"_s << qint64{2};
        QTest::newRow("last") << 3 << QList<int>{3} << u"資料: 3 of 3"_s << u"r3"_s << qint64{3};
        QTest::newRow("last then first")
            << 3 << QList<int>{3, 0} << u"資料: 1 of 3"_s << u"r1"_s << qint64{1};
        QTest::newRow("last then previous")
            << 3 << QList<int>{3, 1} << u"資料: 2 of 3"_s << u"r2"_s << qint64{2};
        // There is nothing before the first record, so the window stays on it without a message
        // and SavedBookmark is 1.
        QTest::newRow("previous on the first stays")
            << 3 << QList<int>{1} << u"資料: 1 of 3"_s << u"r1"_s << qint64{1};
        QTest::newRow("next on the last stays")
            << 3 << QList<int>{3, 2} << u"資料: 3 of 3"_s << u"r3"_s << qint64{3};
        // The first click reaches r2 and the other two have nowhere to go, so the position stays
        // at 2 and does not run past the end.
        QTest::newRow("next past the end of two")
            << 2 << QList<int>{2, 2, 2} << u"資料: 2 of 2"_s << u"r2"_s << qint64{2};
        // With one record, all four moves end where they began.
        QTest::newRow("one record, every move")
            << 1 << QList<int>{2, 1, 3, 0} << u"資料: 1 of 1"_s << u"r1"_s << qint64{1};
    }

    void navigation() {
        QFETCH(int, rows);
        QFETCH(QList<int>, clicks);
        QFETCH(QString, status);
        QFETCH(QString, name);
        QFETCH(qint64, saved);
        frmmain& window = start(rows);
        fx_->clickAll(clicks);
        expectAt(status, name);
        // A missing bookmark turns into -1, which no expected value equals, so it fails the
        // comparison instead of passing unnoticed.
        QCOMPARE(static_cast<qint64>(window.state().SavedBookmark.value_or(-1)), saved);
        // The remark is checked as well as the name, to see that the boxes moved to the same
        // record together.
        QCOMPARE(window.fieldText(corvilo::data::kRemark), name + u"-8"_s);
        QVERIFY(fx_->messages.requests().empty());
    }

    void commandsThatChangeNothing_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("index");
        QTest::newRow("empty: first") << 0 << 0;
        QTest::newRow("empty: previous") << 0 << 1;
        QTest::newRow("empty: next") << 0 << 2;
        QTest::newRow("empty: last") << 0 << 3;
        QTest::newRow("empty: browse") << 0 << 4;
        QTest::newRow("empty: edit") << 0 << 7;
        QTest::newRow("browse") << 3 << 4;
        // The commands run from 0 to 9, so -1 and 10 lie just outside and the other two far
        // outside. All of them must be ignored without a message.
        QTest::newRow("index -1") << 3 << -1;
        QTest::newRow("index 10") << 3 << 10;
        QTest::newRow("index 32767") << 3 << 32767;
        QTest::newRow("index INT_MIN") << 3 << std::numeric_limits<int>::min();
    }

    void commandsThatChangeNothing() {
        QFETCH(int, rows);
        QFETCH(int, index);
        frmmain& window = start(rows);
        fx_->click(RecordCommand::Next);  // SavedBookmark 2 on three rows, still empty on none
        const QString status = window.statusText();
        const auto saved = window.state().SavedBookmark;
        // Taken just before the command under test, so that opening the window and the Next click
        // cannot count as a change.
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        // Called directly and not through a button, since no button exists for an index such as -1
        // or 10.
        window.RunRecordCommand(index);
        QCOMPARE(window.statusText(), status);
        QCOMPARE(window.state().SavedBookmark, saved);
        QVERIFY(!window.isEditState());
        // The Next above put the cursor on bookmark 2 of three rows; an empty table has no current
        // record and so no bookmark.
        QCOMPARE(window.Adodc1().bookmark(),
                 rows == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(2));
        QVERIFY(fx_->messages.requests().empty());
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
    }

    void emptyTableDeleteAsksThenDoesNothing() {
        frmmain& window = start(0);
        // Answered Yes on purpose: the question comes even with nothing to delete, and agreeing to
        // it must be harmless.
        fx_->messages.setNextAnswer(corvilo::platform::kAnswerYes);
        fx_->click(RecordCommand::Delete);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 1);
        QCOMPARE(fx_->messages.requests()[0].text, kDeleteQuestion);
        QCOMPARE(fx_->messages.requests()[0].style, 292);
        QCOMPARE(fx_->messages.requests()[0].title, u"Corvilo"_s);
        QCOMPARE(window.statusText(), QString());
        // Before the beginning and past the end at once is how the cursor shows that it has no
        // records.
        QVERIFY(window.Adodc1().bof() && window.Adodc1().eof());
    }

    void addOnAnEmptyTableAndSave() {
        frmmain& window = start(0);
        fx_->click(RecordCommand::Add);
        QVERIFY(window.isEditState());
        // No record was current when the add began, so there is none to remember.
        QVERIFY(!window.state().SavedBookmark);
        QCOMPARE(window.statusText(), QString());  // add does not rewrite the status line
        typeInto(0, u"陳大文"_s);
        typeInto(1, u"Chan Tai Man"_s);
        fx_->click(RecordCommand::Save);
        expectAt(u"資料: 1 of 1"_s, u"陳大文"_s);
        QCOMPARE(fx_->storedNames(), QStringList{u"陳大文"_s});
        // Reads the file itself, so the second box is proven to land in ENAME and not merely to
        // show its text again.
        QCOMPARE(TestDatabase::queryText(fx_->dataFile(), u"SELECT ENAME FROM data"_s),
                 u"Chan Tai Man"_s);
        QVERIFY(fx_->messages.requests().empty());
    }

    void savingANewRecordMovesToItLast() {
        frmmain& window = start(3);
        fx_->click(RecordCommand::Next);
        fx_->click(RecordCommand::Add);
        // editKind is 0 for a new record and 1 for a changed one.
        QCOMPARE(window.editKind(), std::uint8_t{0});
        // Add keeps the position of r2, the record a cancel would go back to.
        QCOMPARE(static_cast<qint64>(window.state().SavedBookmark.value_or(-1)), qint64{2});
        for (int column = 0; column < corvilo::data::kColumnCount; ++column)
            QCOMPARE(window.fieldText(column), QString());
        // The boxes are already empty for the new record, while the status line still gives the
        // place of r2.
        QCOMPARE(window.statusText(), u"資料: 2 of 3"_s);
        typeInto(0, u"new"_s);
        typeInto(corvilo::data::kRemark, u"line"_s);
        fx_->click(RecordCommand::Save);
        expectAt(u"資料: 4 of 4"_s, u"new"_s);
        QCOMPARE(window.fieldText(corvilo::data::kRemark), u"line"_s);
        QCOMPARE(fx_->storedNames(), (QStringList{u"r1"_s, u"r2"_s, u"r3"_s, u"new"_s}));
        // The kind keeps its last value after the save, so it does not tell whether an edit is
        // open; isEditState does.
        QCOMPARE(window.editKind(), std::uint8_t{0});
    }

    void savingAnEditedRecordReturnsToIt() {
        frmmain& window = start(5);
        fx_->clickAll({2, 2});
        fx_->click(RecordCommand::Edit);
        QCOMPARE(window.editKind(), std::uint8_t{1});
        QWidget* box = window.field(0);
        box->setFocus();
        // End puts the cursor behind the existing text, so typing x turns r3 into r3x.
        QTest::keyClick(box, Qt::Key_End);
        WindowFixture::type(box, u"x"_s);
        fx_->click(RecordCommand::Save);
        expectAt(u"資料: 3 of 5"_s, u"r3x"_s);
        QCOMPARE(fx_->storedNames(), (QStringList{u"r1"_s, u"r2"_s, u"r3x"_s, u"r4"_s, u"r5"_s}));
        // A column that was not touched must survive the save with its old value.
        QCOMPARE(
            TestDatabase::queryText(fx_->dataFile(), u"SELECT ENAME FROM data WHERE rowid = 3"_s),
            u"r3-1"_s);
        QCOMPARE(window.editKind(), std::uint8_t{1});
    }

    // A save, a cancel and a delete end with one reload and one placement: the current row
    // is read once and the views are told once, whatever the command did before.
    void commandsEndWithOneReadAndOneAnnouncement_data() {
        QTest::addColumn<QList<int>>("before");  // commands before the one counted
        QTest::addColumn<bool>("type");          // a name typed before it
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        // Next and Add, then Save: the five seeded rows become six and the window ends on the new
        // one.
        QTest::newRow("save a new record")
            << QList<int>{2, 5} << true << 8 << u"資料: 6 of 6"_s << u"typed"_s;
        QTest::newRow("save an edited record")
            << QList<int>{2, 2, 7} << true << 8 << u"資料: 3 of 5"_s << u"typed"_s;
        QTest::newRow("cancel an add")
            << QList<int>{2, 5} << true << 9 << u"資料: 2 of 5"_s << u"r2"_s;
        // Last and Edit, then Cancel: the typed name is dropped and r5 is shown again.
        QTest::newRow("cancel an edit")
            << QList<int>{3, 7} << true << 9 << u"資料: 5 of 5"_s << u"r5"_s;
        // r3 is deleted from the third place, which leaves the window on r2, one place before.
        QTest::newRow("delete") << QList<int>{2, 2} << false << 6 << u"資料: 2 of 4"_s << u"r2"_s;
    }

    void commandsEndWithOneReadAndOneAnnouncement() {
        QFETCH(QList<int>, before);
        QFETCH(bool, type);
        QFETCH(int, command);
        QFETCH(QString, status);
        QFETCH(QString, name);
        frmmain& window = start(5);
        fx_->clickAll(before);
        if (type) {
            window.field(0)->setFocus();
            QTest::keySequence(window.field(0), QKeySequence::SelectAll);
            WindowFixture::type(window.field(0), u"typed"_s);
        }
        // Only the delete row asks a question; the other commands here end without one.
        fx_->messages.setNextAnswer(corvilo::platform::kAnswerYes);
        // Created after the preparing clicks, so the announcements they cause are not counted.
        QSignalSpy announced(&window.Adodc1(), &corvilo::data::RecordCursor::currentChanged);
        const std::int64_t readsBefore = window.Adodc1().currentRowReads();
        fx_->click(command);
        // The counter runs on from the start of the window, so only the difference belongs to this
        // command.
        QCOMPARE(window.Adodc1().currentRowReads() - readsBefore, 1);
        QCOMPARE(announced.count(), 1);
        expectAt(status, name);
    }

    void deleteLandsBeforeTheRememberedPosition_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<qint64>(
            "movedTo");  // a move outside the commands, as the grid or search makes; 0 none
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        // Four Next clicks remember 5; one before that is 4, which is r4 among the seven left.
        QTest::newRow("5 of 8 reached with next")
            << 8 << QList<int>{2, 2, 2, 2} << qint64{0} << u"r5"_s << u"資料: 4 of 7"_s << u"r4"_s;
        // The remembered position is 1 and nothing lies before it, so the window stays in first
        // place, where r2 has moved up.
        QTest::newRow("the first, reached with first")
            << 4 << QList<int>{3, 0} << qint64{0} << u"r1"_s << u"資料: 1 of 3"_s << u"r2"_s;
        QTest::newRow("right after start")
            << 4 << QList<int>{} << qint64{0} << u"r1"_s << u"資料: 1 of 3"_s << u"r2"_s;
        QTest::newRow("the last, reached with last")
            << 4 << QList<int>{3} << qint64{0} << u"r4"_s << u"資料: 3 of 3"_s << u"r3"_s;
        // Two Next clicks remember 3, then the cursor alone goes to 7. r7 is what gets deleted,
        // yet the window lands on 3 - 1 = 2, far from the deleted row.
        QTest::newRow("after a move elsewhere: one before SavedBookmark")
            << 8 << QList<int>{2, 2} << qint64{7} << u"r7"_s << u"資料: 2 of 7"_s << u"r2"_s;
        // No record is left to stand on, so both the status line and the name are empty.
        QTest::newRow("the only record: an empty status line")
            << 1 << QList<int>{} << qint64{0} << u"r1"_s << QString() << QString();
        QTest::newRow("the only record, reached with next")
            << 1 << QList<int>{2} << qint64{0} << u"r1"_s << QString() << QString();
    }

    void deleteLandsBeforeTheRememberedPosition() {
        QFETCH(int, rows);
        QFETCH(QList<int>, clicks);
        QFETCH(qint64, movedTo);
        QFETCH(QString, deleted);
        QFETCH(QString, status);
        QFETCH(QString, name);
        frmmain& window = start(rows);
        fx_->clickAll(clicks);
        // Moves the cursor without running a command, so SavedBookmark stays behind and the two
        // positions differ.
        if (movedTo > 0) QVERIFY(window.Adodc1().setBookmark(movedTo));
        const auto saved = window.state().SavedBookmark;
        fx_->messages.setNextAnswer(corvilo::platform::kAnswerYes);
        fx_->click(RecordCommand::Delete);
        expectAt(status, name);
        // The current record has to go, not the one SavedBookmark points to; the row with movedTo
        // 7 tells the two apart.
        QVERIFY(!fx_->storedNames().contains(deleted));
        QCOMPARE(TestDatabase::countRows(fx_->dataFile()), rows - 1);
        QCOMPARE(window.state().SavedBookmark, saved);  // delete does not write it
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 1);
    }

    void deleteAnsweredNoKeepsEverything_data() {
        QTest::addColumn<bool>("pressEnterOnTheRealBox");
        QTest::newRow("No") << false;
        QTest::newRow("Enter, No being the default") << true;
    }

    void deleteAnsweredNoKeepsEverything() {
        QFETCH(bool, pressEnterOnTheRealBox);
        frmmain& window = start(3);
        fx_->click(RecordCommand::Next);
        if (pressEnterOnTheRealBox) {
            // The box as the user meets it, answered with Enter.
            fx_->messages.answerWith([](const corvilo::platform::MessageRequest& request) {
                QMessageBox box;
                corvilo::platform::MessageBox::configure(box, request);
                // Queued before exec() because exec() blocks until the box closes. The key press
                // is delivered once the box runs its own event loop.
                QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
                box.exec();
                // Anything but a click on Yes counts as No, including a box closed without a
                // button.
                return box.clickedButton() == box.button(QMessageBox::Yes)
                           ? int{corvilo::platform::kAnswerYes}
                           : int{corvilo::platform::kAnswerNo};
            });
        } else {
            fx_->messages.setNextAnswer(corvilo::platform::kAnswerNo);
        }
        // Taken after the Next click, so the comparison below covers the refused delete alone.
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        fx_->click(RecordCommand::Delete);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 1);
        QCOMPARE(fx_->messages.requests()[0].style, 292);
        expectAt(u"資料: 2 of 3"_s, u"r2"_s);
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
        QCOMPARE(window.Adodc1().recordCount(), 3);
    }

    void cancelReturnsToTheRecordOfTheStart_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("add") << 5;
        QTest::newRow("edit") << 7;
    }

    void cancelReturnsToTheRecordOfTheStart() {
        QFETCH(int, command);
        frmmain& window = start(4);
        fx_->clickAll({2, 2});
        // The edit, the typing and the cancel all come after this hash, so none of them may have
        // written to the file.
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        fx_->click(command);
        typeInto(0, u"dropped"_s);
        typeInto(corvilo::data::kRemark, u"dropped"_s);
        fx_->click(RecordCommand::Cancel);
        expectAt(u"資料: 3 of 4"_s, u"r3"_s);
        // A second typed box is checked too: the cancel has to restore the whole record, not just
        // the name.
        QCOMPARE(window.fieldText(corvilo::data::kRemark), u"r3-8"_s);
        QVERIFY(!window.Adodc1().hasPendingEdit());
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
        // The fields are locked again.
        typeInto(1, u"zz"_s);
        QCOMPARE(window.fieldText(1), u"r3-1"_s);
        QVERIFY(fx_->messages.requests().empty());
    }

    void refusedSaveKeepsWhatWasTyped_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("saveAgain");  // else cancel
        // Four refusals, each followed by a corrected save and by a cancel, make eight rows.
        for (const bool again : {true, false}) {
            const char* then = again ? "corrected and saved" : "cancelled";
            QTest::addRow("new record, 256 characters, %s", then) << 5 << u"long"_s << again;
            QTest::addRow("changed record, 256 characters, %s", then) << 7 << u"long"_s << again;
            QTest::addRow("new record, read-only file, %s", then) << 5 << u"read-only"_s << again;
            QTest::addRow("changed record, read-only file, %s", then)
                << 7 << u"read-only"_s << again;
        }
    }

    void refusedSaveKeepsWhatWasTyped() {
        QFETCH(int, command);
        QFETCH(QString, refusal);
        QFETCH(bool, saveAgain);
        frmmain& window = start(4);
        // Turned read-only while the program runs, and writable again before the next save.
        if (refusal == u"read-only" && !TestDatabase::makeReadOnly(fx_->dataFile())) {
            // The macro is told whether chattr is installed; the skip after it is for a system
            // that cannot make the file read-only all the same.
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                      u"chattr (e2fsprogs)"_s);
            QSKIP("this system cannot make the data file read-only");
        }
        fx_->clickAll({2, 2});
        fx_->click(command);
        typeInto(0, u"typed"_s);
        // Only the second box is too long. The name is acceptable by itself, but must not be
        // stored without the rest.
        if (refusal == u"long") typeInto(1, QString(256, u'a'));
        // An edited r3 already has text in its boxes and a new record has none, so the expected
        // values are read from the window, not written out here.
        const QString typedName = window.fieldText(0);
        const QString typedEnglish = window.fieldText(1);
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        fx_->click(RecordCommand::Save);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 1);
        QCOMPARE(fx_->messages.requests()[0].text, kSaveFailure);
        QCOMPARE(fx_->messages.requests()[0].style, 16);
        QCOMPARE(fx_->messages.requests()[0].title, u"Corvilo"_s);
        // Still editing the same pending record, with what was typed.
        QVERIFY(window.isEditState());
        QVERIFY(window.cmdcontrol(8)->isEnabled() && window.cmdcontrol(9)->isEnabled());
        QVERIFY(!window.cmdcontrol(5)->isEnabled());
        QVERIFY(window.Adodc1().hasPendingEdit());
        // A refused add must remain an add: if it turned into an edit, the next save would
        // overwrite r3 instead of appending.
        QCOMPARE(window.Adodc1().isAddingNew(), command == 5);
        QCOMPARE(window.fieldText(0), typedName);
        QCOMPARE(window.fieldText(1), typedEnglish);
        // Still the place of r3, for an add as well, because the refused save neither moved nor
        // reloaded anything.
        QCOMPARE(window.statusText(), u"資料: 3 of 4"_s);
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);

        // Forgets the refusal just checked, so that the checks for an empty list below speak only
        // of what follows.
        fx_->messages.clear();
        if (!saveAgain) {
            fx_->click(RecordCommand::Cancel);
            expectAt(u"資料: 3 of 4"_s, u"r3"_s);
            QCOMPARE(fx_->storedNames(), (QStringList{u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s}));
            QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
            QVERIFY(fx_->messages.requests().empty());
            return;
        }
        if (refusal == u"long") {
            auto* english = qobject_cast<QLineEdit*>(window.field(1));
            // Selecting first lets the short text replace the long one; typed at the cursor, it
            // would only make it longer.
            english->selectAll();
            typeInto(1, u"short"_s);
        } else {
            TestDatabase::makeWritable(fx_->dataFile());
        }
        fx_->click(RecordCommand::Save);
        // The inner test keeps requests()[0] from being read on an empty list, as the macro may
        // build its message even when the check passes.
        QVERIFY2(fx_->messages.requests().empty(),
                 qPrintable(fx_->messages.requests().empty() ? QString()
                                                             : fx_->messages.requests()[0].text));
        // Exactly one record stored, once, with the corrected values.
        const QStringList names = command == 5
                                      ? QStringList{u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s, typedName}
                                      : QStringList{u"r1"_s, u"r2"_s, typedName, u"r4"_s};
        QCOMPARE(fx_->storedNames(), names);
        // A new record goes behind the four others, giving 5 of 5; a changed one keeps its third
        // place.
        expectAt(command == 5 ? u"資料: 5 of 5"_s : u"資料: 3 of 4"_s, typedName);
        // After the long text, the correction must be stored; after the read-only refusal, the box
        // keeps what it held before.
        QCOMPARE(window.fieldText(1), refusal == u"long" ? u"short"_s : typedEnglish);
    }

    void storedButNotReadAgain_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("the file replaced as the save ends: no reload") << u"replaced"_s;
        QTest::newRow("rows deleted elsewhere: the position is gone") << u"rows gone"_s;
        QTest::newRow("the first row deleted elsewhere: on the saved contact, second")
            << u"first gone"_s;
    }

    void storedButNotReadAgain() {
        QFETCH(QString, fault);
        frmmain& window = start(3);
        fx_->clickAll({3});
        fx_->click(RecordCommand::Edit);
        typeInto(0, u"kept"_s);
        const QString typedName = window.fieldText(0);
        const QString moved = fx_->dataFile() + u".moved"_s;
        bool once = false;
        // Declared after moved and once, so it is destroyed before them. The hook captures both by
        // reference and is disconnected in time.
        QObject hookScope;  // the hook below ends with this test
        // The rows go while r3 is being edited, so the place the window remembers, 3, no longer
        // exists when the list is read again.
        if (fault != u"replaced") {
            // Another program removes rows before this one.
            TestDatabase::exec(fx_->dataFile(), fault == u"rows gone"
                                                    ? u"DELETE FROM data WHERE rowid < 3"_s
                                                    : u"DELETE FROM data WHERE rowid = 1"_s);
        } else {
            // The moment the row is stored, before the list is read again, the file is
            // moved away and something that is no database takes its place.
            connect(&window.Adodc1(), &corvilo::data::RecordCursor::rowChanged, &hookScope, [&] {
                // The signal can come more than once. Only the first may swap the files; a second
                // rename would find the moved file already there and fail.
                if (std::exchange(once, true)) return;
                QVERIFY(QFile::rename(fx_->dataFile(), moved));
                QFile junk(fx_->dataFile());
                QVERIFY(junk.open(QIODevice::WriteOnly));
                junk.write(QByteArray(4096, 'x'));
            });
        }
        fx_->click(RecordCommand::Save);
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 1);
        QCOMPARE(fx_->messages.requests()[0].style, 16);
        QCOMPARE(fx_->messages.requests()[0].title, u"Corvilo"_s);
        // Only the fixed beginning is compared, which leaves the rest of the message free to
        // differ from fault to fault.
        QVERIFY2(fx_->messages.requests()[0].text.startsWith(
                     u"這筆資料已經存檔,但是無法重新讀取資料清單。"_s),
                 qPrintable(fx_->messages.requests()[0].text));
        // Stored, and the window in the view state: nothing left to save or cancel.
        QVERIFY(!window.isEditState());
        QVERIFY(!window.Adodc1().hasPendingEdit());
        QVERIFY(window.cmdcontrol(5)->isEnabled() && !window.cmdcontrol(8)->isEnabled());
        // When the file was replaced, the stored row went away with the moved one, and the old
        // path holds only junk.
        const QString file = fault == u"replaced" ? moved : fx_->dataFile();
        QCOMPARE(TestDatabase::queryText(file, u"SELECT CNAME FROM data WHERE rowid = 3"_s),
                 typedName);
        if (fault == u"first gone") {
            // One row before it is gone, so the saved contact has gone from third of three to
            // second of two.
            expectAt(u"資料: 2 of 2"_s, typedName);  // on the saved contact
        } else if (fault == u"rows gone") {
            // Rows 1 and 2 are gone, so the saved contact is the only one left.
            expectAt(u"資料: 1 of 1"_s, typedName);  // on the saved contact
        } else {
            QCOMPARE(window.statusText(), QString());  // no list to show a position in
        }
    }

    void untrappedFailureIsReportedAndTheWindowStaysUsable() {
        // Here the window is started on a read-only file; in refusedSaveKeepsWhatWasTyped the file
        // changes only after the start.
        if (!fx_->startReadOnly(TestDatabase::numbered(3))) {
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                      u"chattr (e2fsprogs)"_s);
            QSKIP("this system cannot make the data file read-only");
        }
        fx_->click(RecordCommand::Next);
        const QByteArray before = TestDatabase::fileHash(fx_->dataFile());
        fx_->messages.setNextAnswer(corvilo::platform::kAnswerYes);
        fx_->click(RecordCommand::Delete);
        // The first message is the delete question, answered Yes, and the second reports the
        // failure.
        QCOMPARE(static_cast<int>(fx_->messages.requests().size()), 2);
        const corvilo::platform::MessageRequest& failure = fx_->messages.requests()[1];
        QCOMPARE(failure.style, 16);
        QCOMPARE(failure.title, u"Corvilo"_s);
        // The report has to name the command that failed as well as the reason.
        QVERIFY2(
            failure.text.contains(u"刪除"_s) && failure.text.contains(u"資料庫無法刪除這筆資料"_s),
            qPrintable(failure.text));
        // The failed delete must leave the window on r2, still counting three records.
        expectAt(u"資料: 2 of 3"_s, u"r2"_s);
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), before);
        // One more command shows that the failure left the cursor and the buttons working.
        fx_->click(RecordCommand::Next);
        expectAt(u"資料: 3 of 3"_s, u"r3"_s);
    }
};

// As a Q_OBJECT class defined in a .cpp file, the test needs its moc output included below the
// definition.
QTEST_MAIN(tst_RecordCommands)
#include "tst_RecordCommands.moc"
