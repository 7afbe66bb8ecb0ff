#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "ExchangeSettings.h"
#include "Form1.h"
#include "PackageOwner.h"
#include "ProgramLoop.h"
#include "RemovalFixture.h"
#include "RemovalList.h"
#include "Remover.h"
#include "RequiredComponent.h"
#include "SecretStore.h"
#include "UninstallerFixture.h"
#include "UninstallerSetup.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::platform::MessageRequest;
using corvilo::platform::Result;
using Action = RemovalStep::Action;
using corvilo::data::ExchangeSettings;

namespace {

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// A dpkg database of the test's, in which the package "corvilo" is installed with the
// files `listed`.
bool writeDpkgRecords(const QTemporaryDir& database, const QStringList& listed) {
    return QDir(database.path()).mkpath(u"info"_s) &&
           writeText(database.filePath(u"info/corvilo.list"_s), listed.join(u'\n') + u'\n') &&
           writeText(database.filePath(u"status"_s),
                     u"Package: corvilo\nStatus: install ok installed\nVersion: 1.0.0\n"
                     "Architecture: amd64\nMaintainer: Corvilo <corvilo@example.org>\n"
                     "Description: test\n\n"_s);
}

}  // namespace

// The removal: its list, the loop that runs it, and "是" in the real window over a real
// temporary drive and program folder.
class tst_Removal : public QObject {
    Q_OBJECT

private:
    // Optional so that init() can build a new fixture and cleanup() destroy it around every row;
    // no log entry or message carries over from one row to the next.
    std::optional<UninstallerFixture> fx_;

    std::vector<RemovalStep> leftovers_;  // CorviloExchange's, run after the six

    // Runs the real operation and notes the step and how it went; what CorviloExchange
    // left is noted apart.
    Remover::Operation recordingOperation() {
        return [this](const RemovalStep& step) {
            Result result = Remover::perform(step);
            if (step.action != Action::DeleteFile && step.action != Action::RemoveFolder) {
                leftovers_.push_back(step);
                return result;
            }
            const QString verb = step.action == Action::DeleteFile ? u"delete "_s : u"remove "_s;
            fx_->log.push_back(verb + step.target + (result ? u""_s : u" failed"_s));
            return result;
        };
    }

    // Presses 是 in a real window and waits for the program to end.
    void pressYes() {
        Form1 form(recordingOperation());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(endsTheProgram([&form] {
            QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
        }));
    }

    // Logs hiding and showing of the controls and the closing of the window.
    class VisibilityLog : public QObject {
    public:
        // Keeps a reference, so the log must outlive the filter.
        explicit VisibilityLog(std::vector<QString>& log) : log_(log) {}
        // Returns false for every event, so the widgets still handle it. A filter sees an event
        // before its receiver does, which puts "close Form1" in the log ahead of the hiding that
        // closing causes.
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
        return {u"delete "_s + folder + u"/ReadMe.txt"_s, u"delete "_s + folder + u"/data.mdb"_s,
                u"delete "_s + folder + u"/Corvilo.exe"_s};
    }

private Q_SLOTS:
    // Runs once, before the first test. The title checked in the success message comes from the
    // application name set here.
    void initTestCase() { corvilo::UninstallerSetup::configure(); }

    void init() {
        fx_.emplace();
        leftovers_.clear();
    }
    void cleanup() {
        fx_.reset();
        corvilo::platform::PackageOwner::setDatabaseFolder(QString());
        corvilo::platform::SecretStore::setHandler({});
        QFile::remove(ExchangeSettings::filePath());
        QDir().rmdir(ExchangeSettings::folder());
    }

    void theListNamesSixObjectsInOrder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("joined");
        QTest::newRow("usual folder") << u"/opt/corvilo"_s << u"/opt/corvilo/"_s;
        // Unlike AppDir of the phone book, the separator goes in even after a root folder.
        QTest::newRow("root folder") << u"/"_s << u"//"_s;
        // The backslash is an ordinary character inside this native path, so the separator added
        // is still "/", giving for example "/opt/pf\x/ReadMe.txt".
        QTest::newRow("backslash in the folder's name") << u"/opt/pf\\x"_s << u"/opt/pf\\x/"_s;
        // A folder written with a drive letter gets a backslash as separator, and it is added even
        // though one is there already: "C:\" becomes "C:\\ReadMe.txt".
        QTest::newRow("folder ending in a backslash") << u"C:\\"_s << u"C:\\\\"_s;
    }

    void theListNamesSixObjectsInOrder() {
        QFETCH(QString, programFolder);
        QFETCH(QString, joined);
        // Compared as a whole vector, so a swapped order fails the test just as a wrong target
        // does.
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
        // The value is a zero-based index while the row's name counts from one: "step 3 fails"
        // passes 2.
        for (int step = 0; step < 6; ++step) {
            QTest::addRow("step %d fails", step + 1) << step;
        }
        QTest::newRow("none fails") << -1;
    }

    void theLoopStopsAtTheFirstFailure() {
        QFETCH(int, failingStep);
        const auto steps = RemovalList::forProgramFolder(u"/p"_s);
        std::vector<RemovalStep> attempted;
        // The step is noted before the verdict, so the size less one is the index of the current
        // step. With failingStep 2, the third call gives 3 - 1 = 2 and is refused; the second test
        // keeps -1 from refusing everything.
        const auto outcome = Remover::run(steps, [&](const RemovalStep& step) {
            attempted.push_back(step);
            // Steps after the first failing one would fail too: the loop must not care.
            return int(attempted.size()) - 1 >= failingStep && failingStep >= 0
                       ? Result::failure(u"refused "_s + step.target)
                       : Result::success();
        });
        // Steps attempted, the failing one included: failingStep 2 gives 3 attempted but only 2
        // completed. When none fails, both are 6.
        const std::size_t reached = failingStep < 0 ? steps.size() : std::size_t(failingStep) + 1;
        QCOMPARE(attempted, std::vector<RemovalStep>(steps.begin(), steps.begin() + reached));
        QCOMPARE(outcome.finished, failingStep < 0);
        QCOMPARE(outcome.completed, failingStep < 0 ? steps.size() : std::size_t(failingStep));
        QCOMPARE(outcome.failure.ok(), failingStep < 0);
        // Guards the index below, which would be -1 in the row where nothing fails.
        if (failingStep >= 0)
            QCOMPARE(outcome.failure.error(), u"refused "_s + steps[failingStep].target);
    }

    // "是" over real files: either all six go, or, when any one of them cannot, nothing is
    // removed and one message names the obstacle. Everything else under the prefix must be
    // there with its bytes unchanged.
    void yesRemovesAllOrNothing_data() {
        // Paths in these columns are relative to the fixture's prefix, and a trailing slash asks
        // for an empty folder instead of a file.
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QStringList>("extra");    // laid out besides the usual installation
        QTest::addColumn<QStringList>("missing");  // left out of the usual installation
        QTest::addColumn<QString>("obstacle");     // empty: everything goes
        QTest::addColumn<QString>("reason");

        const QString data = u"drive_c/Corvilo/Data/data.mdb"_s;
        QTest::newRow("all six present")
            << u"program"_s << QStringList() << QStringList() << QString() << QString();
        // The empty Data folder is laid out explicitly, because without data.mdb nothing else in
        // the layout would create it and the row would test a missing folder as well.
        QTest::newRow("data file missing")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/"_s} << QStringList{data} << data
            << u"檔案不存在"_s;
        // data.mdb does not block its folder, since an earlier step deletes it; notes.txt is on no
        // step's list and therefore does.
        QTest::newRow("data folder holds another file")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/notes.txt"_s} << QStringList()
            << u"drive_c/Corvilo/Data"_s << u"notes.txt"_s;
        QTest::newRow("C:\\Corvilo holds another folder")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Backup/"_s} << QStringList()
            << u"drive_c/Corvilo"_s << u"Backup"_s;
        // The program files lie in the very folder that the third step removes, while their own
        // deletions come only in steps four to six. The folder would not be empty in time, so the
        // check has to refuse.
        QTest::newRow("program folder is C:\\Corvilo")
            << u"drive_c/Corvilo"_s << QStringList() << QStringList() << u"drive_c/Corvilo"_s
            << u"ReadMe.txt"_s;
        // The fourth step is the obstacle here. The first three could succeed, which makes this a
        // test that the data survives a problem found late in the list.
        QTest::newRow("ReadMe missing")
            << u"program"_s << QStringList() << QStringList{u"program/ReadMe.txt"_s}
            << u"program/ReadMe.txt"_s << u"檔案不存在"_s;
        QTest::newRow("shipped data file missing")
            << u"program"_s << QStringList() << QStringList{u"program/data.mdb"_s}
            << u"program/data.mdb"_s << u"檔案不存在"_s;
        // The target Corvilo.exe stands on disk as plain "Corvilo", so that is the name to replace
        // with a folder and to expect in the message.
        QTest::newRow("phone book is a folder")
            << u"program"_s << QStringList{u"program/Corvilo/"_s}
            << QStringList{u"program/Corvilo"_s} << u"program/Corvilo"_s << u"資料夾"_s;
        // The usual spellings are left out, so the steps can succeed only if targets are matched
        // without regard to letter case.
        QTest::newRow("names in other letter case")
            << u"program"_s
            << QStringList{u"drive_c/cORVILO/data/DATA.MDB"_s, u"program/readme.TXT"_s,
                           u"program/DATA.mdb"_s, u"program/corvilo"_s}
            << QStringList{data, u"program/ReadMe.txt"_s, u"program/data.mdb"_s,
                           u"program/Corvilo"_s}
            << QString() << QString();
        // Near misses of each kind: a longer folder name, the right file name in the wrong folder,
        // an added suffix, and a subfolder of the program folder.
        QTest::newRow("siblings of the six survive")
            << u"program"_s
            << QStringList{u"drive_c/Corvilo2/data.mdb"_s, u"drive_c/data.mdb"_s,
                           u"drive_c/Corvilo.txt"_s,       u"drive_c/Data/"_s,
                           u"program/ReadMe.txt.bak"_s,    u"program/Corvilo.exe.d/"_s,
                           u"program/Data/data.mdb"_s,     u"other/ReadMe.txt"_s}
            << QStringList() << QString() << QString();
        // A backslash is part of a native folder's name: the files of "pf\x" go, and those
        // of the folder "pf/x" beside it stay.
        QTest::newRow("program folder named pf\\x")
            << u"pf\\x"_s
            << QStringList{u"pf/x/ReadMe.txt"_s, u"pf/x/data.mdb"_s, u"pf/x/Corvilo"_s}
            << QStringList() << QString() << QString();
        // The ReadMe.txt in "pf/x" must not be taken for the one missing from "pf\x".
        QTest::newRow("program folder pf\\x without its ReadMe")
            << u"pf\\x"_s << QStringList{u"pf/x/ReadMe.txt"_s} << QStringList{u"pf\\x/ReadMe.txt"_s}
            << u"pf\\x/ReadMe.txt"_s << u"檔案不存在"_s;
        // What an interrupted first copy leaves behind is ours and goes with the folder;
        // anything else of a similar name stays, and so does the folder.
        QTest::newRow("stale temporary copy")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/.data.mdb.0a1b2c3d.tmp"_s}
            << QStringList() << QString() << QString();
        QTest::newRow("temporary copy of another name")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/.notes.0a1b2c3d.tmp"_s}
            << QStringList() << u"drive_c/Corvilo/Data"_s << u".notes.0a1b2c3d.tmp"_s;
        // The name fits the pattern of a temporary copy, but it belongs to a folder, so it counts
        // as foreign content and keeps Data from going.
        QTest::newRow("a folder named like a temporary copy")
            << u"program"_s << QStringList{u"drive_c/Corvilo/Data/.data.mdb.0a1b2c3d.tmp/"_s}
            << QStringList() << u"drive_c/Corvilo/Data"_s << u".data.mdb.0a1b2c3d.tmp"_s;
    }

    void yesRemovesAllOrNothing() {
        QFETCH(QString, programFolder);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, missing);
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);

        RemovalFixture fixture(programFolder);
        QStringList layout = fixture.installed();
        // Matches the exact spelling only. A name that installed() does not contain removes
        // nothing and raises no error, so a new row must copy the spelling used there.
        for (const QString& name : missing) layout.removeAll(name);
        QVERIFY(fixture.lay(layout + extra));
        // Maps each path to its bytes, so later comparisons notice changed contents as well as
        // missing or added names.
        const auto before = fixture.snapshot();

        // Filled at the moment the message is asked for, which shows whether the files were gone
        // by then. It stays empty if no message comes, so it is read only after the count of
        // requests has been checked.
        std::optional<QMap<QString, QByteArray>> atMessage;
        fx_->messages.onRequest([&](const MessageRequest&) { atMessage = fixture.snapshot(); });
        // Only the operation is wrapped; the check is the default, Remover::check, working on the
        // real files.
        Form1 form(recordingOperation());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(endsTheProgram([&form] {
            QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
        }));
        QVERIFY(!form.isVisible());
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
        // Holds for both outcomes by different routes: reportStop() passes this title itself,
        // while the success message passes none and shows the application's name.
        QCOMPARE(fx_->messages.requests()[0].title, u"CorviloRemove"_s);

        if (!obstacle.isEmpty()) {
            QCOMPARE(fixture.snapshot(), before);
            // An empty log proves that no step was even tried, which an unchanged snapshot alone
            // would not show.
            QVERIFY(fx_->log.empty());
            QCOMPARE(fx_->messages.requests()[0].style, int(corvilo::platform::kStyleCritical));
            QVERIFY2(fx_->messages.requests()[0].text.contains(fixture.native(obstacle)),
                     qPrintable(fx_->messages.requests()[0].text));
            QVERIFY2(fx_->messages.requests()[0].text.contains(reason),
                     qPrintable(fx_->messages.requests()[0].text));
            // The message has to give the native path, where the user can find the file, and not
            // the Windows-style target from the list.
            QVERIFY2(!fx_->messages.requests()[0].text.contains(u"c:\\"_s, Qt::CaseInsensitive),
                     qPrintable(fx_->messages.requests()[0].text));
            return;
        }
        // All six went, and nothing else: what stays is what the six are not.
        auto expectedAfter = before;
        // Walks the untouched snapshot while erasing from its copy, so the iterator stays valid.
        for (auto it = before.begin(); it != before.end(); ++it) {
            const QString& name = it.key();
            // The 8 is the length of "drive_c/". The slash after "corvilo" keeps siblings:
            // "drive_c/Corvilo2/data.mdb" leaves "Corvilo2/data.mdb", which does not match.
            const bool dataSide = name.startsWith(u"drive_c/"_s, Qt::CaseInsensitive) &&
                                  name.mid(8).startsWith(u"corvilo/"_s, Qt::CaseInsensitive);
            const QString inProgram = programFolder + u'/';
            // The folder must match exactly, but the rest is compared whole and in lower case:
            // "program/readme.TXT" goes, while "program/ReadMe.txt.bak" and
            // "program/Data/data.mdb" stay.
            const bool programFile =
                name.startsWith(inProgram) &&
                QStringList{u"readme.txt"_s, u"data.mdb"_s, u"corvilo"_s}.contains(
                    name.mid(inProgram.size()).toLower());
            if (dataSide || programFile) expectedAfter.remove(name);
        }
        QCOMPARE(fixture.snapshot(), expectedAfter);
        QCOMPARE(fx_->log.size(), std::size_t(6));
        QCOMPARE(fx_->messages.requests()[0].text, u"移除成功!"_s);
        QCOMPARE(fx_->messages.requests()[0].style, int(corvilo::platform::kStyleInformation));
        QCOMPARE(*atMessage, expectedAfter);  // the message comes after the removal
        // The uninstaller is not among the six, so it and the folder around it remain.
        QVERIFY(QFileInfo::exists(fixture.programFolder() + u"/CorviloRemove"_s));
    }

    // What the file system forbids: an immutable program file, an immutable or read-only
    // program folder (a system-wide install the user may not change). Nothing goes, and the
    // message names what is in the way.
    void forbiddenByTheFileSystemRemovesNothing_data() {
        QTest::addColumn<QString>("target");  // below the prefix
        QTest::addColumn<QString>("how");     // chattr +i, or chmod 555
        QTest::addColumn<QString>("named");
        QTest::newRow("immutable program file")
            << u"program/Corvilo"_s << u"+i"_s << u"program/Corvilo"_s;
        QTest::newRow("immutable program folder") << u"program"_s << u"+i"_s << u"program"_s;
        // An append-only folder accepts new entries but lets none be removed, so the folder is
        // named as the obstacle and not the file inside it.
        QTest::newRow("append-only data folder")
            << u"drive_c/Corvilo/Data"_s << u"+a"_s << u"drive_c/Corvilo/Data"_s;
        // Deleting a file needs write permission on its folder, not on the file itself.
        QTest::newRow("read-only program folder") << u"program"_s << u"555"_s << u"program"_s;
    }

    void forbiddenByTheFileSystemRemovesNothing() {
        QFETCH(QString, target);
        QFETCH(QString, how);
        QFETCH(QString, named);
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        const QString path = fixture.native(target);
        const bool attribute = how.startsWith(u'+');
        if (attribute) {
            if (QProcess::execute(u"chattr"_s, {how, path}) != 0) {
                CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                          u"chattr (e2fsprogs)"_s);
                QSKIP("chattr cannot set attributes here (not root, or the file system has none)");
            }
        } else {
            if (::getuid() == 0) QSKIP("root may write into any folder");
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        }
        const auto before = fixture.snapshot();
        const Result ready = Remover::check(RemovalList::forProgramFolder(fixture.programFolder()));
        if (attribute) {
            QProcess::execute(u"chattr"_s, {u"-"_s + how.mid(1), path});
        } else {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(!ready);
        QVERIFY2(ready.error().contains(fixture.native(named)), qPrintable(ready.error()));
        QCOMPARE(fixture.snapshot(), before);
    }

    // A temporary copy that a running first start is still writing (it holds the file's
    // lock) is not debris: the removal does not start.
    void liveTemporaryCopyIsNotDebris() {
        RemovalFixture fixture;
        // The same name as in the "stale temporary copy" row, where removal succeeds; the lock
        // alone makes the difference.
        const QString temporary = u"drive_c/Corvilo/Data/.data.mdb.0a1b2c3d.tmp"_s;
        QVERIFY(fixture.lay(fixture.installed() + QStringList{temporary}));
        const int fd = ::open(QFile::encodeName(fixture.native(temporary)).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // flock() ties the lock to this open file, so a separate open of the same file conflicts
        // with it even within one process. The descriptor has to stay open until the check has
        // run.
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        const auto before = fixture.snapshot();
        const Result ready = Remover::check(RemovalList::forProgramFolder(fixture.programFolder()));
        ::close(fd);
        QVERIFY(!ready);
        QVERIFY2(ready.error().contains(u".data.mdb.0a1b2c3d.tmp"_s), qPrintable(ready.error()));
        QCOMPARE(fixture.snapshot(), before);
    }

    void exchangeLeftoversGo_data() {
        QTest::addColumn<bool>("accounts");
        QTest::addColumn<bool>("otherFile");
        QTest::newRow("accounts and passwords") << true << false;
        QTest::newRow("no account: the keyring is not asked") << false << false;
        QTest::newRow("another file keeps the folder") << true << true;
    }
    // A keyring that cannot be reached stops the removal before anything is gone.
    void unreachableKeyringRemovesNothing() {
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        {
            const auto settings = ExchangeSettings::open();
            settings->setValue(u"accounts/home/user"_s, u"alice"_s);
            settings->sync();
        }
        const auto before = fixture.snapshot();
        corvilo::platform::SecretStore::setHandler(
            [](corvilo::platform::SecretStore::Operation, const QString&, QString*) {
                return Result::failure(u"沒有金鑰圈服務"_s);
            });
        pressYes();
        QCOMPARE(fixture.snapshot(), before);
        QVERIFY(QFile::exists(ExchangeSettings::filePath()));
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
        QVERIFY2(fx_->messages.requests()[0].text.contains(u"沒有金鑰圈服務"_s),
                 qPrintable(fx_->messages.requests()[0].text));
    }

    // What CorviloExchange keeps of the user's goes with the data file: the passwords of
    // its accounts, its settings file, and the settings folder once nothing else is there.
    void exchangeLeftoversGo() {
        QFETCH(bool, accounts);
        QFETCH(bool, otherFile);
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        {
            const auto settings = ExchangeSettings::open();
            settings->setValue(accounts ? u"accounts/home/user"_s : u"window/width"_s, u"alice"_s);
            settings->sync();
        }
        QVERIFY(QFile::exists(ExchangeSettings::filePath()));
        const QString other = ExchangeSettings::folder() + u"/another.conf"_s;
        if (otherFile) {
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        int forgotten = 0;
        corvilo::platform::SecretStore::setHandler(
            [&forgotten](corvilo::platform::SecretStore::Operation operation, const QString&,
                         QString*) {
                if (operation == corvilo::platform::SecretStore::Operation::RemoveAll) ++forgotten;
                return Result::success();
            });
        pressYes();
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
        QCOMPARE(fx_->messages.requests()[0].text, u"移除成功!"_s);
        QVERIFY(!QFile::exists(ExchangeSettings::filePath()));
        QCOMPARE(QFileInfo::exists(ExchangeSettings::folder()), otherFile);
        QCOMPARE(forgotten, accounts ? 1 : 0);
        QFile::remove(other);
    }

    // On a packaged install the program files are the package's, as dpkg's own records
    // say (a database of the test's, read by the real dpkg-query): the user's data goes,
    // the program files stay, and the message says how to remove the package.
    void packagedProgramFilesStay() {
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        QTemporaryDir database;
        QStringList listed{u"/."_s};
        for (const QString& name : fixture.installed()) {
            if (!name.startsWith(u"drive_c/"_s)) listed << fixture.native(name);
        }
        QVERIFY(writeDpkgRecords(database, listed));
        corvilo::platform::PackageOwner::setDatabaseFolder(database.path());
        QCOMPARE(corvilo::platform::PackageOwner::packageOf(fixture.native(u"program/Corvilo"_s)),
                 std::optional<QString>(u"corvilo"_s));
        QCOMPARE(corvilo::platform::PackageOwner::packageOf(fixture.native(u"drive_c"_s)),
                 std::nullopt);

        pressYes();
        QVERIFY(!QFileInfo::exists(fixture.native(u"drive_c/Corvilo"_s)));
        for (const QString& name : fixture.installed()) {
            if (!name.startsWith(u"drive_c/"_s))
                QVERIFY2(QFile::exists(fixture.native(name)), qPrintable(name));
        }
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
        const MessageRequest& message = fx_->messages.requests()[0];
        QCOMPARE(message.style, int(corvilo::platform::kStyleInformation));
        QVERIFY2(message.text.startsWith(u"移除成功!"_s), qPrintable(message.text));
        QVERIFY2(message.text.contains(u"sudo apt remove corvilo"_s), qPrintable(message.text));
    }

    // A diverted program is still its package's: dpkg-query names the diversion before
    // the package, and the diversion's line must not end the search.
    void divertedProgramStaysThePackages() {
        QTemporaryDir database;
        const QString program = database.filePath(u"bin/Corvilo"_s);
        QVERIFY(writeDpkgRecords(database, {u"/."_s, program}));
        QVERIFY(writeText(database.filePath(u"diversions"_s),
                          program + u"\n"_s + program + u".distrib\nlocal\n"_s));
        corvilo::platform::PackageOwner::setDatabaseFolder(database.path());
        QCOMPARE(corvilo::platform::PackageOwner::packageOf(program),
                 std::optional<QString>(u"corvilo"_s));
    }

    // The handler's whole course: the controls in their order, the six operations, the
    // message, the window closing.
    void yesRunsItsStepsInOrder() {
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        Form1 form(recordingOperation());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Attached only once the window is up, so the showing of the window and its controls at
        // the start is not logged.
        VisibilityLog visibility(fx_->log);
        for (const char* name : {"Label1", "Label2", "Command1", "Command2"}) {
            form.findChild<QWidget*>(QString::fromLatin1(name))->installEventFilter(&visibility);
        }
        form.installEventFilter(&visibility);

        // The click runs the whole handler before it returns, so the log is complete without an
        // event loop.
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
        // Copies up to and including the first close.
        for (const QString& entry : fx_->log) {
            seen << entry;
            if (entry == u"close Form1"_s) break;
        }
        QCOMPARE(seen, expected);
    }
};

// Supplies main() with a QApplication, which the widgets and UninstallerSetup::configure() need.
QTEST_MAIN(tst_Removal)
#include "tst_Removal.moc"
