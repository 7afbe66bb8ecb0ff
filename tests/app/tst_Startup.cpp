/*
 * Runs RunStartup against one temporary directory that plays the drive and another that holds the
 * shipped data.mdb, then checks the outcome, the message boxes and the files left on disk. Before
 * each test, init() points CORVILO_PREFIX and the ProgramFolder override at fresh directories, and
 * the path helpers depend on both. Most cases then call start(), whose callback counts the
 * attempts to show a window and may report a failure. Recorded messages are told apart by style:
 * 64 for the first-start notice, 16 for an error.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "FileSystem.h"
#include "MessageBoxRecorder.h"
#include "ProgramFolder.h"
#include "TestDatabase.h"
#include "WindowsPath.h"
#include "frmmain.h"
#include "mainModule.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::mainModule::StartupOutcome;
using corvilo::platform::MessageRequest;

// Start-up over a real temporary drive and program folder.
class tst_Startup : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> prefix_;
    std::unique_ptr<QTemporaryDir> programDir_;
    std::optional<MessageBoxRecorder> messages_;
    // Counts attempts, not successes: a window that fails once and then opens leaves 2 here.
    int windowsShown_ = 0;

    QString native(const QString& windowsPath) const {
        return corvilo::platform::WindowsPath::toNative(windowsPath);
    }
    QString dataFile() const { return native(u"C:\\Corvilo\\Data\\data.mdb"_s); }
    QString shippedFile() const { return programDir_->filePath(u"data.mdb"_s); }

    // An empty function stands for a window that opens without trouble. The count goes up before
    // show() runs, so a failing attempt is counted too.
    StartupOutcome start(std::function<corvilo::platform::Result()> show = {}) {
        if (!show) show = [] { return corvilo::platform::Result::success(); };
        return corvilo::mainModule::RunStartup([&] {
            ++windowsShown_;
            return show();
        });
    }

    // The two lines as the program has always shown them, then where the file really is.
    QString firstStartMessage() const {
        // The text is compared whole, CR LF included. The last line holds the path of the
        // temporary directory, so it has to be put together anew for each test.
        return u"注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\r\n"
               u"若要移除本軟體,可手動移除資料庫或使用本軟體的移除程式\r\n"
               u"（位於 "_s +
               prefix_->path() + u"/drive_c/Corvilo/Data/data.mdb）"_s;
    }

    // A failing QCOMPARE returns from this helper only; the calling test is marked as failed but
    // goes on with its next line.
    void expectOnlyTheFirstStartMessage(int times) {
        QCOMPARE(static_cast<int>(messages_->requests().size()), times);
        for (const auto& request : messages_->requests()) {
            QCOMPARE(request.text, firstStartMessage());
            QCOMPARE(request.style, 64);
            QCOMPARE(request.title, u"Corvilo"_s);
        }
    }

private Q_SLOTS:
    void init() {
        // The assignment also deletes the directory of the test before, which outlives cleanup().
        // Both directories must exist before the paths below are handed out and the shipped file
        // is created.
        prefix_ = std::make_unique<QTemporaryDir>();
        programDir_ = std::make_unique<QTemporaryDir>();
        qputenv("CORVILO_PREFIX", prefix_->path().toUtf8());
        corvilo::platform::ProgramFolder::setOverride(programDir_->path());
        TestDatabase::create(shippedFile());
        windowsShown_ = 0;
        messages_.emplace();
    }

    void cleanup() {
        messages_.reset();
        corvilo::platform::ProgramFolder::setOverride(QString());
    }

    void firstStartCreatesFoldersAndCopies() {
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(QFileInfo(native(u"C:\\Corvilo\\Data"_s)).isDir());
        QCOMPARE(TestDatabase::fileHash(dataFile()), TestDatabase::fileHash(shippedFile()));
        expectOnlyTheFirstStartMessage(1);
        QCOMPARE(windowsShown_, 1);
    }

    void laterStartTouchesNothing() {
        QCOMPARE(start(), StartupOutcome::WindowShown);
        // Three rows make the data file differ from the shipped one; with equal contents a
        // needless second copy would leave the same hash and go unnoticed.
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        const QByteArray contacts = TestDatabase::fileHash(dataFile());
        messages_->clear();
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(messages_->requests().empty());
        QCOMPARE(TestDatabase::fileHash(dataFile()), contacts);
        QCOMPARE(windowsShown_, 2);
    }

    void otherLetterCaseOnDiskIsTheSameFile() {
        QVERIFY(QDir(prefix_->path()).mkpath(u"drive_c/corvilo/DATA"_s));
        TestDatabase::create(prefix_->filePath(u"drive_c/corvilo/DATA/Data.MDB"_s),
                             TestDatabase::numbered(2));
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(messages_->requests().empty());
        QCOMPARE(TestDatabase::countRows(dataFile()), 2);
    }

    // The folders are still there and only the file is gone, yet the copy and its notice come
    // again: the missing file is what makes this a first start.
    void dataFileRemovedByHandIsCopiedAgain() {
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(QFile::remove(dataFile()));
        messages_->clear();
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(QFile::exists(dataFile()));
        expectOnlyTheFirstStartMessage(1);
    }

    void existingFoldersAreNoObstacle() {
        // c:\Corvilo and its Data folder exist; creating the first fails and the copy runs.
        QVERIFY(QDir(prefix_->path()).mkpath(u"drive_c/Corvilo/Data"_s));
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QVERIFY(QFile::exists(dataFile()));
        expectOnlyTheFirstStartMessage(1);
    }

    void dataFolderMissingUnderExistingCorviloEndsWithAMessage() {
        // With Corvilo present and Data absent, no Data folder is made, so the copy has nowhere to
        // go. The program ends with one error naming data.mdb and never tries the window.
        QVERIFY(QDir(prefix_->path()).mkpath(u"drive_c/Corvilo"_s));
        QCOMPARE(start(), StartupOutcome::Ended);
        QCOMPARE(windowsShown_, 0);
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, 16);
        QCOMPARE(messages_->requests()[0].title, u"Corvilo"_s);
        QVERIFY2(messages_->requests()[0].text.contains(u"data.mdb"_s),
                 qPrintable(messages_->requests()[0].text));
        QVERIFY(!QFile::exists(dataFile()));
    }

    void shippedFileMissingEndsAndLeavesNoPartialFile() {
        QVERIFY(QFile::remove(shippedFile()));
        QCOMPARE(start(), StartupOutcome::Ended);
        QCOMPARE(windowsShown_, 0);
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, 16);
        QVERIFY2(messages_->requests()[0].text.contains(u"data.mdb"_s),
                 qPrintable(messages_->requests()[0].text));
        // Hidden entries are listed as well, so a leftover under a dot name would also be found.
        QCOMPARE(QDir(native(u"C:\\Corvilo\\Data"_s))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void windowFailingOnFirstStartCopiesAgainOnce() {
        int calls = 0;
        const auto failOnce = [&calls] {
            // The first call makes the counter 1 and fails, the second makes it 2 and succeeds.
            // Each attempt follows its own copy, hence two notices.
            return ++calls == 1 ? corvilo::platform::Result::failure(u"boom"_s)
                                : corvilo::platform::Result::success();
        };
        QCOMPARE(start(failOnce), StartupOutcome::WindowShown);
        QCOMPARE(windowsShown_, 2);
        expectOnlyTheFirstStartMessage(2);
    }

    void windowFailingTwiceEnds() {
        const auto fail = [] { return corvilo::platform::Result::failure(u"the window failed"_s); };
        QCOMPARE(start(fail), StartupOutcome::Ended);
        QCOMPARE(windowsShown_, 2);
        // Two first-start notices, one for each copy, and then the error, which is why the last
        // request is the one examined.
        QCOMPARE(static_cast<int>(messages_->requests().size()), 3);
        QCOMPARE(messages_->requests().back().style, 16);
        QVERIFY(messages_->requests().back().text.contains(u"the window failed"_s));
    }

    void windowFailingOnLaterStartIsNotTrapped() {
        QCOMPARE(start(), StartupOutcome::WindowShown);
        messages_->clear();
        const auto fail = [] { return corvilo::platform::Result::failure(u"the window failed"_s); };
        QCOMPARE(start(fail), StartupOutcome::Ended);
        // One good window from the first start and one failed attempt now: with the data file
        // already in place there is no second try.
        QCOMPARE(windowsShown_, 2);
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, 16);
    }

    void programFolderAtTheDriveRootStillCopies() {
        // The program installed at the root of drive C: the copy comes from "C:\data.mdb".
        QVERIFY(QDir(prefix_->path()).mkpath(u"drive_c"_s));
        TestDatabase::create(native(u"C:\\data.mdb"_s));
        // Unlike the temporary folder, this path already ends in a separator, which joining it
        // with data.mdb has to allow for.
        corvilo::platform::ProgramFolder::setOverride(u"C:\\"_s);
        QCOMPARE(start(), StartupOutcome::WindowShown);
        QCOMPARE(TestDatabase::fileHash(dataFile()),
                 TestDatabase::fileHash(native(u"C:\\data.mdb"_s)));
    }

    void damagedDataFileIsReportedAndLeftAlone() {
        QVERIFY(QDir(prefix_->path()).mkpath(u"drive_c/Corvilo/Data"_s));
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x17'));
        file.close();
        const QByteArray before = TestDatabase::fileHash(dataFile());
        {
            // The window is built directly, without RunStartup, so the report comes from opening
            // the file. The block destroys it before the last hash is taken, so that a write at
            // closing would show as well.
            frmmain window;
            QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
            QCOMPARE(messages_->requests()[0].style, 16);
            QVERIFY2(messages_->requests()[0].text.contains(dataFile()),
                     qPrintable(messages_->requests()[0].text));
            // Both ends at once is how the cursor shows that it has no rows.
            QVERIFY(window.Adodc1().bof() && window.Adodc1().eof());
            QCOMPARE(window.statusText(), QString());
        }
        QCOMPARE(TestDatabase::fileHash(dataFile()), before);
    }
};

// A Q_OBJECT class defined in a .cpp needs its moc output included after the class, as the next
// line does.
QTEST_MAIN(tst_Startup)
#include "tst_Startup.moc"
