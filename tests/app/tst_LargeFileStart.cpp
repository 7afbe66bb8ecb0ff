#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "DataGrid.h"
#include "WindowFixture.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;
using namespace Qt::StringLiterals;

// A million contacts with three in ten deleted, so that the window shows record 1 before
// it has numbered the rows and numbers them between events: what the user does meanwhile
// lands on the right rows, and two phone books starting on the file at once both do.
class tst_LargeFileStart : public QObject {
    Q_OBJECT

private:
    static constexpr int kRowids = 1'000'000;
    QTemporaryDir dir_;
    QString template_;
    long long count_ = 0;
    QString lastName_;
    QString farName_;  // nine tenths of the way through
    long long farPosition_ = 0;

    static frmsearch* openDialog() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<frmsearch*>(window); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    QString status(long long position, long long count = 0) const {
        return u"資料: %1 of %2"_s.arg(position).arg(count > 0 ? count : count_);
    }

    // The name at a position, counted past the code under test.
    static QString nameAt(const QString& file, long long position,
                          const QString& column = u"CNAME"_s) {
        return TestDatabase::queryText(
            file, u"SELECT %1 FROM data ORDER BY rowid LIMIT 1 OFFSET %2"_s.arg(column).arg(
                      position - 1));
    }

    // Opens the window without waiting for it to be exposed: the build runs only between
    // events, a few rowids a slice, so it is still far from done when the test acts.
    frmmain& openSlowly(WindowFixture& fixture) const {
        QFile::remove(fixture.dataFile());
        if (!QFile::copy(template_, fixture.dataFile())) qFatal("cannot copy the data file");
        fixture.window = std::make_unique<frmmain>();
        fixture.window->Adodc1().setBuildSliceRows(64);
        fixture.window->show();
        return *fixture.window;
    }

    // The search for the far name: its row shows at once; the status line gives its position
    // once counted (between events, when it lies far from every known one), never another.
    void searchByName(frmmain& window, const QString& name) const {
        startSearch(window, name);
        QCOMPARE(window.fieldText(0), name);
        if (window.Adodc1().countingPosition()) QCOMPARE(window.statusText(), countingStatus());
        QTRY_COMPARE_WITH_TIMEOUT(window.statusText(), status(farPosition_), 60'000);
        QCOMPARE(window.fieldText(0), name);
    }

    void startSearch(frmmain& window, const QString& name) const {
        window.menuAction(u"scname")->trigger();
        frmsearch* dialog = openDialog();
        QVERIFY(dialog);
        dialog->Text1()->setText(name);
        QTest::mouseClick(dialog->Command1(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString countingStatus() const { return u"資料: … of %1"_s.arg(count_); }

private Q_SLOTS:
    void initTestCase() {
        template_ = dir_.filePath(u"template.mdb"_s);
        TestDatabase::create(template_);
        TestDatabase::exec(
            template_,
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            u"INSERT INTO data (rowid, CNAME, ENAME, TP) SELECT i, 'r' || i, 'e' || i, 'tp' || i "
            u"FROM n WHERE i = 1 OR (i * 2654435761) % 10 >= 3"_s.arg(kRowids));
        count_ = TestDatabase::countRows(template_);
        QVERIFY(count_ > kRowids / 2 && count_ < kRowids);
        lastName_ = TestDatabase::queryText(
            template_, u"SELECT CNAME FROM data ORDER BY rowid DESC LIMIT 1"_s);
        farName_ = TestDatabase::queryText(
            template_, u"SELECT CNAME FROM data WHERE rowid >= %1 ORDER BY rowid LIMIT 1"_s.arg(
                           kRowids / 10 * 9));
        farPosition_ =
            TestDatabase::queryText(
                template_, u"SELECT count(*) FROM data WHERE rowid <= %1"_s.arg(farName_.mid(1)))
                .toLongLong();
    }

    // The last record, a search and the grid's jump to its end, each before the build is
    // done, and again once it is.
    void commandsBeforeTheBuildFinishes() {
        WindowFixture fixture;
        frmmain& window = openSlowly(fixture);
        const auto& cursor = window.Adodc1();
        QCOMPARE(window.statusText(), status(1));
        QCOMPARE(fixture.name(), u"r1"_s);

        fixture.click(RecordCommand::Last);
        QCOMPARE(window.statusText(), status(count_));
        QCOMPARE(fixture.name(), lastName_);
        fixture.click(RecordCommand::Previous);
        QCOMPARE(window.statusText(), status(count_ - 1));
        searchByName(window, farName_);
        QVERIFY(!cursor.positionsComplete());

        fixture.click(RecordCommand::Browse);
        auto* grid = qobject_cast<DataGrid*>(window.DG1());
        QVERIFY(grid && grid->isVisible());
        QTableView* view = grid->view();
        QCOMPARE(view->currentIndex().row(), farPosition_ - 1);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view->currentIndex().row(), count_ - 1);
        QCOMPARE(view->model()->index(static_cast<int>(count_ - 1), 0).data().toString(),
                 lastName_);
        QCOMPARE(cursor.bookmark(), std::optional<std::int64_t>(count_));
        QVERIFY(!cursor.positionsComplete());

        window.Adodc1().setBuildSliceRows(16'384);
        QTRY_VERIFY_WITH_TIMEOUT(cursor.positionsComplete(), 60'000);
        QCOMPARE(view->currentIndex().row(), count_ - 1);
        QCOMPARE(cursor.bookmark(), std::optional<std::int64_t>(count_));
        QCOMPARE(cursor.recordCount(), count_);
        QTest::keyClick(view, Qt::Key_Return);  // back to the record view
        searchByName(window, farName_);
    }

    // Straight to the middle through the grid, before the map is anywhere near it: the
    // status line shows the position at once, the fields stay empty until the row is
    // counted to (between events), and the delete there lands on that row and leaves the
    // window on the one before it, before the build finishes and after.
    void deleteInTheMiddleBeforeTheBuildFinishes() {
        WindowFixture fixture;
        frmmain& window = openSlowly(fixture);
        const auto& cursor = window.Adodc1();
        const long long middle = count_ / 2;
        const QString middleName = nameAt(template_, middle);
        fixture.click(RecordCommand::Browse);
        auto* grid = qobject_cast<DataGrid*>(window.DG1());
        QVERIFY(grid && grid->isVisible());
        QTableView* view = grid->view();
        view->setCurrentIndex(view->model()->index(static_cast<int>(middle - 1), 0));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(window.statusText(), status(middle));
        QVERIFY(cursor.locatingCurrentRow());
        QCOMPARE(fixture.name(), QString());

        window.Adodc1().setBuildSliceRows(4096);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.name(), middleName, 60'000);
        QVERIFY(!cursor.positionsComplete());
        fixture.click(RecordCommand::Next);
        fixture.click(RecordCommand::Previous);  // remembers the middle for the delete
        QCOMPARE(fixture.name(), middleName);
        fixture.messages.setNextAnswer(corvilo::platform::kAnswerYes);
        fixture.click(RecordCommand::Delete);
        QCOMPARE(window.statusText(), status(middle - 1, count_ - 1));
        QCOMPARE(fixture.name(), nameAt(fixture.dataFile(), middle - 1));
        QCOMPARE(nameAt(fixture.dataFile(), middle - 1), nameAt(template_, middle - 1));
        QCOMPARE(nameAt(fixture.dataFile(), middle), nameAt(template_, middle + 1));
        QVERIFY(!cursor.positionsComplete());

        window.Adodc1().setBuildSliceRows(16'384);
        QTRY_VERIFY_WITH_TIMEOUT(cursor.positionsComplete(), 60'000);
        QCOMPARE(window.statusText(), status(middle - 1, count_ - 1));
        fixture.click(RecordCommand::Next);
        QCOMPARE(window.statusText(), status(middle, count_ - 1));
        QCOMPARE(fixture.name(), nameAt(template_, middle + 1));
        QCOMPARE(TestDatabase::countRows(fixture.dataFile()), count_ - 1);
    }

    // Right after the open, a far search and at once an edit of the row found, and a delete
    // of the next one: both land on their rows, though their positions are still being
    // counted; the window then stands where a save and a delete leave it.
    void editAndDeleteRightAfterAFarSearch() {
        WindowFixture fixture;
        frmmain& window = openSlowly(fixture);
        const auto& cursor = window.Adodc1();
        startSearch(window, farName_);
        QVERIFY(cursor.countingPosition());
        QCOMPARE(window.statusText(), countingStatus());
        fixture.click(RecordCommand::Edit);
        QWidget* box = window.field(1);
        box->setFocus();
        WindowFixture::type(box, u"+"_s);
        fixture.click(RecordCommand::Save);
        QCOMPARE(window.statusText(), status(farPosition_));
        QCOMPARE(fixture.name(), farName_);
        const QString farEnglish = nameAt(template_, farPosition_, u"ENAME"_s);
        QCOMPARE(nameAt(fixture.dataFile(), farPosition_, u"ENAME"_s), u"+"_s + farEnglish);
        QCOMPARE(nameAt(fixture.dataFile(), farPosition_ + 1, u"ENAME"_s),
                 nameAt(template_, farPosition_ + 1, u"ENAME"_s));

        // Far from the row just counted too.
        const long long deleted = farPosition_ - 40'000;
        fixture.click(RecordCommand::First);
        startSearch(window, nameAt(template_, deleted));
        QVERIFY(cursor.countingPosition());
        fixture.messages.setNextAnswer(corvilo::platform::kAnswerYes);
        fixture.click(RecordCommand::Delete);
        // SavedBookmark is where the search dialog opened, the first row.
        QCOMPARE(window.statusText(), status(1, count_ - 1));
        QCOMPARE(TestDatabase::countRows(fixture.dataFile()), count_ - 1);
        QCOMPARE(nameAt(fixture.dataFile(), deleted - 1), nameAt(template_, deleted - 1));
        QCOMPARE(nameAt(fixture.dataFile(), deleted), nameAt(template_, deleted + 1));
    }

    // Two phone books, each a process of its own, started on the file at the same moment:
    // each shows record 1 of the right count and finishes its map, and the file keeps
    // every row.
    void twoInstancesStartAtOnce() {
        QTemporaryDir prefix;
        const QString file = prefix.filePath(u"drive_c/Corvilo/Data/data.mdb"_s);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(QFile::copy(template_, file));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"CORVILO_PREFIX"_s, prefix.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"CORVILO_PAINT_STAMP"_s, u"1"_s);
        std::array<QProcess, 2> instances;
        for (QProcess& instance : instances) {
            instance.setProcessEnvironment(environment);
            instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        for (QProcess& instance : instances) instance.start(QStringLiteral(CORVILO_PHONE_BOOK), {});
        for (QProcess& instance : instances) {
            QVERIFY(instance.waitForFinished(120'000));
            QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
            QCOMPARE(instance.exitCode(), 0);
            QCOMPARE(QString::fromUtf8(instance.readAllStandardOutput()),
                     u"painted %1\nsettled\n"_s.arg(status(1)));
        }
        QCOMPARE(TestDatabase::countRows(file), count_);
        QCOMPARE(TestDatabase::queryText(file, u"PRAGMA quick_check"_s), u"ok"_s);
        QCOMPARE(TestDatabase::queryText(
                     file, u"SELECT count(*) FROM data WHERE rowid <= %1"_s.arg(farName_.mid(1))),
                 QString::number(farPosition_));
    }
};

QTEST_MAIN(tst_LargeFileStart)
#include "tst_LargeFileStart.moc"
