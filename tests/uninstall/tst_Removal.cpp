#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "Form1.h"
#include "MessageBox.h"
#include "ProgramLoop.h"
#include "RemovalFixture.h"
#include "RemovalList.h"
#include "Remover.h"
#include "UninstallerSetup.h"

using namespace Qt::StringLiterals;
using platform::MessageRequest;
using platform::Result;
using Action = RemovalStep::Action;

// The removal: its list, the loop that runs it, and "是" in the real window over a real
// temporary drive and program folder.
class tst_Removal : public QObject {
    Q_OBJECT

private:
    std::vector<MessageRequest> shown_;
    std::vector<QString> log_;  // what the window did, in order

    // Runs the real operation and notes the step and how it went.
    Remover::Operation recordingOperation() {
        return [this](const RemovalStep& step) {
            Result result = Remover::perform(step);
            const QString verb = step.action == Action::DeleteFile ? u"delete "_s : u"remove "_s;
            log_.push_back(verb + step.target + (result ? u""_s : u" failed"_s));
            return result;
        };
    }

    // Logs hiding and showing of the controls and the closing of the window.
    class VisibilityLog : public QObject {
    public:
        explicit VisibilityLog(std::vector<QString>& log) : log_(log) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide) log_.push_back(u"hide "_s + watched->objectName());
            if (event->type() == QEvent::Show) log_.push_back(u"show "_s + watched->objectName());
            if (event->type() == QEvent::Close) log_.push_back(u"close "_s + watched->objectName());
            return false;
        }

    private:
        std::vector<QString>& log_;
    };

    static QStringList programSteps(const QString& folder) {
        return {u"delete "_s + folder + u"\\ReadMe.txt"_s, u"delete "_s + folder + u"\\data.mdb"_s,
                u"delete "_s + folder + u"\\Corvilo.exe"_s};
    }

private Q_SLOTS:
    void initTestCase() { UninstallerSetup::configure(); }

    void init() {
        shown_.clear();
        log_.clear();
        platform::MessageBox::setHandler([this](const MessageRequest& request) {
            shown_.push_back(request);
            log_.push_back(u"message "_s + request.text);
            return int(platform::kAnswerOk);
        });
    }

    void cleanup() { platform::MessageBox::setHandler({}); }

    void theListNamesSixObjectsInOrder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("joined");
        QTest::newRow("usual folder") << u"/opt/corvilo"_s << u"/opt/corvilo\\"_s;
        // Unlike AppDir of the phone book, the separator goes in even after a root folder.
        QTest::newRow("root folder") << u"/"_s << u"/\\"_s;
        QTest::newRow("folder ending in a backslash") << u"C:\\"_s << u"C:\\\\"_s;
    }

    void theListNamesSixObjectsInOrder() {
        QFETCH(QString, programFolder);
        QFETCH(QString, joined);
        const std::vector<RemovalStep> expected{
            {Action::DeleteFile, u"C:\\Corvilo\\Data\\data.mdb"_s},
            {Action::RemoveFolder, u"C:\\Corvilo\\Data"_s},
            {Action::RemoveFolder, u"C:\\Corvilo"_s},
            {Action::DeleteFile, joined + u"ReadMe.txt"_s},
            {Action::DeleteFile, joined + u"data.mdb"_s},
            {Action::DeleteFile, joined + u"Corvilo.exe"_s},
        };
        QCOMPARE(RemovalList::forProgramFolder(programFolder), expected);
    }

    void theLoopStopsAtTheFirstFailure_data() {
        QTest::addColumn<int>("failingStep");  // -1: none fails
        for (int step = 0; step < 6; ++step) {
            QTest::addRow("step %d fails", step + 1) << step;
        }
        QTest::newRow("none fails") << -1;
    }

    void theLoopStopsAtTheFirstFailure() {
        QFETCH(int, failingStep);
        const auto steps = RemovalList::forProgramFolder(u"/p"_s);
        std::vector<RemovalStep> attempted;
        const auto outcome = Remover::run(steps, [&](const RemovalStep& step) {
            attempted.push_back(step);
            // Steps after the first failing one would fail too: the loop must not care.
            return int(attempted.size()) - 1 >= failingStep && failingStep >= 0
                       ? Result::failure(u"refused "_s + step.target)
                       : Result::success();
        });
        const std::size_t reached = failingStep < 0 ? steps.size() : std::size_t(failingStep) + 1;
        QCOMPARE(attempted, std::vector<RemovalStep>(steps.begin(), steps.begin() + reached));
        QCOMPARE(outcome.finished, failingStep < 0);
        QCOMPARE(outcome.completed, failingStep < 0 ? steps.size() : std::size_t(failingStep));
        QCOMPARE(outcome.failure.ok(), failingStep < 0);
        if (failingStep >= 0)
            QCOMPARE(outcome.failure.error(), u"refused "_s + steps[failingStep].target);
    }

    // "是" over real files. `removed` lists the entries that must be gone afterwards;
    // everything else under the prefix must be there with its bytes unchanged.
    void yesRemovesUpToTheFirstFailure_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QStringList>("extra");    // laid out besides the usual installation
        QTest::addColumn<QStringList>("missing");  // left out of the usual installation
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("stepsDone");

        const QString data = u"drive_c/Corvilo/Data/data.mdb"_s;
        const QStringList folders{u"drive_c/Corvilo/Data/"_s, u"drive_c/Corvilo/"_s};
        const QStringList programFiles{u"program/ReadMe.txt"_s, u"program/data.mdb"_s,
                                       u"program/Corvilo"_s};
        const QStringList all = QStringList{data} + folders + programFiles;

        QTest::newRow("all six present")
            << u"program"_s << QStringList() << QStringList() << all << 6;
        QTest::newRow("data file missing")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/"_s} << QStringList{data}
            << QStringList() << 0;
        QTest::newRow("data folder holds another file")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/notes.txt"_s} << QStringList()
            << QStringList{data} << 1;
        QTest::newRow("C:\\Corvilo holds another folder")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Backup/"_s} << QStringList()
            << QStringList{data, folders[0]} << 2;
        QTest::newRow("program folder is C:\\Corvilo")
            << u"drive_c/Corvilo"_s << QStringList() << QStringList()
            << QStringList{data, folders[0]} << 2;
        QTest::newRow("ReadMe missing")
            << u"program"_s << QStringList() << QStringList{u"program/ReadMe.txt"_s}
            << QStringList{data} + folders << 3;
        QTest::newRow("shipped data file missing")
            << u"program"_s << QStringList() << QStringList{u"program/data.mdb"_s}
            << QStringList{data} + folders + QStringList{u"program/ReadMe.txt"_s} << 4;
        QTest::newRow("phone book is a folder")
            << u"program"_s << QStringList{u"program/Corvilo/"_s}
            << QStringList{u"program/Corvilo"_s}
            << QStringList{data} + folders + programFiles.mid(0, 2) << 5;
        QTest::newRow("names in other letter case")
            << u"program"_s
            << QStringList{u"drive_c/cORVILO/data/DATA.MDB"_s, u"program/readme.TXT"_s,
                           u"program/DATA.mdb"_s, u"program/corvilo"_s}
            << QStringList{data, u"program/ReadMe.txt"_s, u"program/data.mdb"_s,
                           u"program/Corvilo"_s}
            << QStringList{u"drive_c/cORVILO/data/DATA.MDB"_s,
                           u"drive_c/cORVILO/data/"_s,
                           u"drive_c/cORVILO/"_s,
                           u"program/readme.TXT"_s,
                           u"program/DATA.mdb"_s,
                           u"program/corvilo"_s}
            << 6;
        QTest::newRow("siblings of the six survive")
            << u"program"_s
            << QStringList{u"drive_c/Corvilo2/data.mdb"_s, u"drive_c/data.mdb"_s,
                           u"drive_c/Corvilo.txt"_s,       u"drive_c/Data/"_s,
                           u"program/ReadMe.txt.bak"_s,    u"program/Corvilo.exe.d/"_s,
                           u"program/Data/data.mdb"_s,     u"other/ReadMe.txt"_s}
            << QStringList() << all << 6;
    }

    void yesRemovesUpToTheFirstFailure() {
        QFETCH(QString, programFolder);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, removed);
        QFETCH(int, stepsDone);

        RemovalFixture fixture(programFolder);
        QStringList layout = fixture.installed();
        for (const QString& name : missing) layout.removeAll(name);
        QVERIFY(fixture.lay(layout + extra));
        const auto before = fixture.snapshot();
        for (const QString& name : removed) QVERIFY2(before.contains(name), qPrintable(name));

        auto expectedAfter = before;
        for (const QString& name : removed) expectedAfter.remove(name);
        std::optional<QMap<QString, QByteArray>> atMessage;
        platform::MessageBox::setHandler([&](const MessageRequest& request) {
            shown_.push_back(request);
            atMessage = fixture.snapshot();
            return int(platform::kAnswerOk);
        });

        Form1 form(recordingOperation());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(endsTheProgram([&form] {
            QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
        }));

        QCOMPARE(fixture.snapshot(), expectedAfter);
        // The steps tried: those done, then the failing one, and nothing after it.
        const auto steps = RemovalList::forProgramFolder(fixture.programFolder());
        QCOMPARE(log_.size(), std::size_t(stepsDone < 6 ? stepsDone + 1 : 6));
        for (std::size_t i = 0; i < log_.size(); ++i) {
            QVERIFY2(
                log_[i].endsWith(steps[i].target + (int(i) < stepsDone ? u""_s : u" failed"_s)),
                qPrintable(log_[i]));
        }
        if (stepsDone == 6) {
            QCOMPARE(shown_.size(), std::size_t(1));
            QCOMPARE(shown_[0].text, u"移除成功!"_s);
            QCOMPARE(shown_[0].style, int(platform::kStyleInformation));
            QCOMPARE(shown_[0].title, u"CorviloRemove"_s);
            QCOMPARE(*atMessage, expectedAfter);  // the message comes after the removal
            QVERIFY(QFileInfo::exists(fixture.programFolder() + u"/CorviloRemove"_s));
        } else {
            QCOMPARE(shown_.size(), std::size_t(0));
        }
        QVERIFY(!form.isVisible());
    }

    // The handler's whole course: the controls in their order, the six operations, the
    // message, the window closing.
    void yesRunsItsStepsInOrder() {
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        Form1 form(recordingOperation());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        VisibilityLog visibility(log_);
        for (const char* name : {"Label1", "Label2", "Command1", "Command2"}) {
            form.findChild<QWidget*>(QString::fromLatin1(name))->installEventFilter(&visibility);
        }
        form.installEventFilter(&visibility);

        QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);

        const QString folder = fixture.programFolder();
        QStringList expected{u"hide Label1"_s,
                             u"hide Command2"_s,
                             u"show Label2"_s,
                             u"hide Command1"_s,
                             u"delete C:\\Corvilo\\Data\\data.mdb"_s,
                             u"remove C:\\Corvilo\\Data"_s,
                             u"remove C:\\Corvilo"_s};
        expected += programSteps(folder);
        expected += QStringList{u"message 移除成功!"_s, u"close Form1"_s};
        // Closing then hides the window and what it shows.
        QStringList seen;
        for (const QString& entry : log_) {
            seen << entry;
            if (entry == u"close Form1"_s) break;
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_MAIN(tst_Removal)
#include "tst_Removal.moc"
