/*
 * Runs the application window on a numbered data file and changes that file behind its back,
 * either with SQL through TestDatabase::exec or by running CorviloExchange as a process. A test
 * starts the window, puts it on a record or into an edit, makes the change, and then compares the
 * status line, the shown name or the grid. Idle cases go through expectShownSoon, which waits
 * while events run; the edit case waits past the limit and expects nothing to move. The clock is
 * started by the caller, so it has to start before the change it measures.
 */
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>

#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// What "within a second" allows: the window asks a few times a second.
constexpr int kShowsWithinMs = 1000;

}  // namespace

// Another program (CorviloExchange's import or sync, a second Corvilo) changes the data file
// while the window is open: an idle window shows the change within a second; one that is
// adding or editing a record changes nothing under what is typed.
class tst_OutsideChanges : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init and dropped by cleanup around each data row, so no window or recorded
    // message carries over to the next.
    std::unique_ptr<WindowFixture> fx_;

    // Seeds contacts named r1, r2 and so on; the expected names below count on that.
    frmmain& start(int rows) { return fx_->start(TestDatabase::numbered(rows)); }

    // The window shows `status` and `name` within a second of `since`.
    void expectShownSoon(const QElapsedTimer& since, const QString& status, const QString& name) {
        // The QTRY macros run the event loop while they wait, which lets the window notice the
        // change; a blocking sleep would hold it still.
        QTRY_COMPARE_WITH_TIMEOUT(fx_->window->statusText(), status, kShowsWithinMs);
        QTRY_COMPARE_WITH_TIMEOUT(fx_->name(), name, kShowsWithinMs);
        // Each wait above may use up to the full limit by itself. This check holds both together
        // to one second from the caller's start.
        QVERIFY2(since.elapsed() <= kShowsWithinMs, qPrintable(QString::number(since.elapsed())));
        QVERIFY(fx_->messages.requests().empty());
    }

private Q_SLOTS:
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    void cleanup() { fx_.reset(); }

    void idleWindowFollows_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        // Command 2 is Next: two clicks from r1 stand on r3.
        const QList<int> third{2, 2};
        QTest::newRow("a contact added") << third << u"INSERT INTO data (CNAME) VALUES ('new')"_s
                                         << u"資料: 3 of 6"_s << u"r3"_s;
        QTest::newRow("the current contact changed")
            << third << u"UPDATE data SET CNAME = 'renamed' WHERE CNAME = 'r3'"_s
            << u"資料: 3 of 5"_s << u"renamed"_s;
        // r1, r2, r4 and r5 remain, so the third place now belongs to r4.
        QTest::newRow("the current contact deleted: the next one")
            << third << u"DELETE FROM data WHERE CNAME = 'r3'"_s << u"資料: 3 of 4"_s << u"r4"_s;
        // The window holds on to the contact, not the number: r3 was third and is first once r1
        // and r2 are gone.
        QTest::newRow("contacts before it deleted: the same one")
            << third << u"DELETE FROM data WHERE CNAME IN ('r1', 'r2')"_s << u"資料: 1 of 3"_s
            << u"r3"_s;
        // Command 3 is Last. Nothing follows r5, so the window falls back to the new last one, r4.
        QTest::newRow("the last contact deleted while on it")
            << QList<int>{3} << u"DELETE FROM data WHERE CNAME = 'r5'"_s << u"資料: 4 of 4"_s
            << u"r4"_s;
        QTest::newRow("every contact deleted")
            << third << u"DELETE FROM data"_s << QString() << QString();
    }

    void idleWindowFollows() {
        QFETCH(QList<int>, clicks);
        QFETCH(QString, sql);
        QFETCH(QString, status);
        QFETCH(QString, name);
        start(5);
        fx_->clickAll(clicks);
        QElapsedTimer since;
        // Started before the SQL, so the time of the write counts towards the second.
        since.start();
        TestDatabase::exec(fx_->dataFile(), sql);
        expectShownSoon(since, status, name);
    }

    void emptyBookShowsWhatArrives() {
        start(0);
        QCOMPARE(fx_->window->statusText(), QString());
        QElapsedTimer since;
        since.start();
        TestDatabase::exec(fx_->dataFile(),
                           u"INSERT INTO data (CNAME) VALUES ('first'); "
                           u"INSERT INTO data (CNAME) VALUES ('second')"_s);
        expectShownSoon(since, u"資料: 1 of 2"_s, u"first"_s);
        // Moving on shows that both inserted rows are in the list, not just the one displayed.
        fx_->click(RecordCommand::Next);
        QCOMPARE(fx_->name(), u"second"_s);
    }

    void openGridFollows() {
        frmmain& window = start(3);
        fx_->click(RecordCommand::Browse);
        auto* view = window.DG1()->findChild<QTableView*>();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->model()->rowCount(), 3);
        QElapsedTimer since;
        since.start();
        TestDatabase::exec(fx_->dataFile(),
                           u"INSERT INTO data (CNAME) VALUES ('synced'); "
                           u"UPDATE data SET CNAME = 'changed' WHERE CNAME = 'r1'"_s);
        // Only the row count is waited for; the cells below are read as they stand once the fourth
        // row is there.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 4, kShowsWithinMs);
        QCOMPARE(view->model()->index(3, 0).data().toString(), u"synced"_s);
        QCOMPARE(view->model()->index(0, 0).data().toString(), u"changed"_s);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(window.statusText(), u"資料: 1 of 4"_s);
        QVERIFY(since.elapsed() <= kShowsWithinMs);
    }

    // While adding or editing, the boxes, the status line and the pending record stay as
    // they are; the change shows once the edit ends.
    void nothingChangesUnderTheTyping_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        // Commands 5, 7, 8 and 9 are Add, Edit, Save and Cancel. The window stands on r2, and r5
        // is deleted meanwhile: four contacts are left, and r2 carries its new name.
        QTest::newRow("adding, then cancelled") << 5 << 9 << u"資料: 2 of 4"_s << u"elsewhere"_s;
        // Four contacts left by the deletion plus the saved one make 5 of 5.
        QTest::newRow("adding, then saved") << 5 << 8 << u"資料: 5 of 5"_s << u"typed"_s;
        QTest::newRow("editing, then cancelled") << 7 << 9 << u"資料: 2 of 4"_s << u"elsewhere"_s;
    }

    void nothingChangesUnderTheTyping() {
        QFETCH(int, command);
        QFETCH(int, ending);
        QFETCH(QString, status);
        QFETCH(QString, name);
        frmmain& window = start(5);
        fx_->click(RecordCommand::Next);
        fx_->click(command);
        QWidget* box = window.field(0);
        box->setFocus();
        // When editing, the box already holds r2; with everything selected, the typed text
        // replaces it.
        QTest::keySequence(box, QKeySequence::SelectAll);
        WindowFixture::type(box, u"typed"_s);
        TestDatabase::exec(fx_->dataFile(),
                           u"UPDATE data SET CNAME = 'elsewhere' WHERE CNAME = 'r2'; "
                           u"DELETE FROM data WHERE CNAME = 'r5'"_s);
        // Twice the limit with events running: an idle window would have shown the change by now.
        QTest::qWait(2 * kShowsWithinMs);
        QCOMPARE(window.fieldText(0), u"typed"_s);
        QCOMPARE(window.statusText(), u"資料: 2 of 5"_s);
        QVERIFY(window.isEditState());
        QVERIFY(window.Adodc1().hasPendingEdit());
        fx_->click(ending);
        QCOMPARE(window.statusText(), status);
        QCOMPARE(fx_->name(), name);
        QVERIFY(fx_->messages.requests().empty());
    }

    // The real other program: CorviloExchange imports a file into the open phone book.
    void importByCorviloExchange() {
        start(2);
        const QString cards = QFileInfo(fx_->dataFile()).absolutePath() + u"/two.vcf"_s;
        QFile file(cards);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Imported One\r\nN:One;Imported;;;\r\n"
            "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Imported Two\r\n"
            "N:Two;Imported;;;\r\nEND:VCARD\r\n");
        file.close();
        QProcess exchange;
        exchange.start(QStringLiteral(CORVILO_EXCHANGE), {u"import"_s, cards});
        QVERIFY(exchange.waitForFinished(30000));
        QVERIFY2(exchange.exitCode() == 0, exchange.readAllStandardError().constData());
        // Started only after the process has ended, because waitForFinished runs no event loop and
        // the window could not react during the import.
        QElapsedTimer since;
        since.start();
        expectShownSoon(since, u"資料: 1 of 4"_s, u"r1"_s);
        fx_->click(RecordCommand::Last);
        QVERIFY2(fx_->window->fieldText(1).contains(u"Imported Two"_s) ||
                     fx_->name().contains(u"Imported Two"_s),
                 qPrintable(fx_->name() + u" / "_s + fx_->window->fieldText(1)));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included after it.
QTEST_MAIN(tst_OutsideChanges)
#include "tst_OutsideChanges.moc"
