#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "ChildLock.h"
#include "DriverProcess.h"
#include "FileLock.h"
#include "FileSystem.h"
#include "Form1.h"
#include "RemovalFixture.h"
#include "RequiredComponent.h"
#include "RunningPhoneBook.h"
#include "TestDatabase.h"
#include "UninstallerFixture.h"
#include "UninstallerSetup.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::platform::FileLock;
using corvilo::platform::MessageRequest;

// Files in use: the real phone book holding its data file and its own executable, and
// another process holding any one of the files the uninstaller deletes.
class tst_InUse : public QObject {
    Q_OBJECT

private:
    std::optional<UninstallerFixture> fx_;

    static const QString& dataFile() {
        static const QString path = u"drive_c/Corvilo/Data/data.mdb"_s;
        return path;
    }

    // An installation whose program folder holds a copy of the real phone book and the
    // real empty data file, so that the phone book runs from it.
    static bool layWithRealProgram(const RemovalFixture& fixture, bool withDataFile) {
        QStringList layout = fixture.installed();
        layout.removeAll(u"program/Corvilo"_s);
        layout.removeAll(u"program/data.mdb"_s);
        layout.removeAll(dataFile());
        if (!fixture.lay(layout)) return false;
        const QString program = fixture.native(u"program/Corvilo"_s);
        if (!QFile::copy(QStringLiteral(CORVILO_PHONE_BOOK), program) ||
            !QFile::copy(QStringLiteral(CORVILO_EMPTY_DATA_FILE),
                         fixture.native(u"program/data.mdb"_s))) {
            return false;
        }
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (withDataFile) {
            QDir().mkpath(fixture.native(u"drive_c/Corvilo/Data"_s));
            TestDatabase::create(fixture.native(dataFile()), TestDatabase::numbered(3));
        }
        return true;
    }

    // One critical message from the uninstaller, saying that Corvilo still runs.
    bool toldCorviloRuns() const {
        if (fx_->messages.requests().size() != 1) {
            qWarning("%d messages", int(fx_->messages.requests().size()));
            return false;
        }
        const MessageRequest& told = fx_->messages.requests()[0];
        if (told.style != int(corvilo::platform::kStyleCritical) ||
            told.title != u"CorviloRemove"_s || !told.text.contains(u"Corvilo 仍在執行中"_s) ||
            !told.text.contains(u"沒有移除任何檔案"_s)) {
            qWarning("told: %d %s %s", told.style, qPrintable(told.title), qPrintable(told.text));
            return false;
        }
        return true;
    }

    // "是" in a fresh window; true when the window was shown and then closed.
    static bool pressYes() {
        Form1 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return false;
        QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
        return !form.isVisible();
    }

private Q_SLOTS:
    void initTestCase() { corvilo::UninstallerSetup::configure(); }

    void init() { fx_.emplace(); }
    void cleanup() { fx_.reset(); }

    // The phone book open on its contacts: the first deletion fails, nothing is removed
    // and the database stays whole. Once it has ended, the removal goes through.
    void runningPhoneBookKeepsItsDatabase() {
        RemovalFixture fixture;
        QVERIFY(layWithRealProgram(fixture, true));
        const QString data = fixture.native(dataFile());
        const QString program = fixture.native(u"program/Corvilo"_s);
        const QByteArray hash = TestDatabase::fileHash(data);
        const auto before = fixture.snapshot();

        RunningPhoneBook phoneBook(program, fixture.prefix());
        QVERIFY2(phoneBook.waitUntil(
                     [&] { return FileLock::isLocked(data) && FileLock::isLocked(program); }),
                 phoneBook.output().constData());
        QVERIFY(pressYes());

        QCOMPARE(fixture.snapshot(), before);
        QVERIFY(toldCorviloRuns());
        fx_->messages.clear();
        QCOMPARE(TestDatabase::fileHash(data), hash);
        QCOMPARE(TestDatabase::countRows(data), 3LL);
        QVERIFY(phoneBook.isRunning());

        phoneBook.stop();
        QVERIFY(!FileLock::isLocked(data));
        QVERIFY(pressYes());
        QCOMPARE(fixture.snapshot().keys(),
                 QStringList({u"drive_c/"_s, u"program/"_s, u"program/CorviloRemove"_s}));
        QCOMPARE(fx_->messages.requests().size(), std::size_t(1));
    }

    // On its first start the phone book waits on its notice before it opens the data file;
    // its own executable is in use all the same, so nothing is removed.
    void runningPhoneBookKeepsItsProgram() {
        RemovalFixture fixture;
        QVERIFY(layWithRealProgram(fixture, false));
        const QString program = fixture.native(u"program/Corvilo"_s);

        RunningPhoneBook phoneBook(program, fixture.prefix());
        QVERIFY2(phoneBook.waitUntil([&] {
            return FileLock::isLocked(program) &&
                   corvilo::platform::FileSystem::fileExists(u"C:\\Corvilo\\Data\\data.mdb"_s);
        }),
                 phoneBook.output().constData());
        const auto before = fixture.snapshot();
        QVERIFY(pressYes());

        QCOMPARE(fixture.snapshot(), before);
        QVERIFY(toldCorviloRuns());
        QVERIFY2(fx_->messages.requests()[0].text.contains(program),
                 qPrintable(fx_->messages.requests()[0].text));
        QVERIFY(phoneBook.isRunning());
    }

    // Any one of the files held by another process: nothing is removed, and the message
    // names the file held.
    void heldFileStopsTheRemoval_data() {
        QTest::addColumn<QString>("held");
        QTest::newRow("data file") << dataFile();
        QTest::newRow("ReadMe") << u"program/ReadMe.txt"_s;
        QTest::newRow("shipped data file") << u"program/data.mdb"_s;
        QTest::newRow("phone book program") << u"program/Corvilo"_s;
    }

    void heldFileStopsTheRemoval() {
        QFETCH(QString, held);
        CORVILO_REQUIRE_COMPONENT(ChildLock::toolAvailable(),
                                  QStringLiteral("flock(1) from util-linux"));
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        const auto before = fixture.snapshot();

        ChildLock lock(fixture.native(held));
        QVERIFY(lock.waitUntilHeld());
        QVERIFY(pressYes());

        QCOMPARE(fixture.snapshot(), before);
        QVERIFY(toldCorviloRuns());
        QVERIFY2(fx_->messages.requests()[0].text.contains(fixture.native(held)),
                 qPrintable(fx_->messages.requests()[0].text));
    }

    // A phone book whose data file could not be opened at start (damaged, or held by
    // another program longer than it waits) still holds it for as long as it runs: the
    // removal touches nothing, and the file keeps its bytes.
    void phoneBookWithAFailedOpenKeepsEverything_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("damaged data file") << true;
        QTest::newRow("data file busy at start") << false;
    }

    void phoneBookWithAFailedOpenKeepsEverything() {
        QFETCH(bool, damaged);
        RemovalFixture fixture;
        QVERIFY(layWithRealProgram(fixture, true));
        const QString data = fixture.native(dataFile());
        const QString program = fixture.native(u"program/Corvilo"_s);
        if (damaged) {
            QFile file(data);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, '\x17'));
        }
        std::optional<DriverProcess> holder;
        if (!damaged) {
            holder.emplace(QStringLiteral(CORVILO_FAULT_DRIVER));
            QVERIFY(holder->start());
            QCOMPARE(holder->ask(u"open "_s + data), u"opened"_s);
            holder->send({u"hold 5000"_s});  // longer than the phone book's 2 s wait
            QCOMPARE(holder->nextLine(), u"held"_s);
        }
        const QByteArray hash = TestDatabase::fileHash(data);

        RunningPhoneBook phoneBook(program, fixture.prefix());
        QVERIFY(phoneBook.waitUntil([&] { return FileLock::isLocked(program); }));
        if (holder) {
            // The holder ends once its hold is over; the phone book gave up waiting long
            // before, and from then on only the phone book can be holding the file.
            QVERIFY(holder->quit());
        }
        QVERIFY(phoneBook.waitUntil([&] { return FileLock::isLocked(data); }));
        const auto before = fixture.snapshot();
        QVERIFY(pressYes());

        QCOMPARE(fixture.snapshot(), before);
        QCOMPARE(TestDatabase::fileHash(data), hash);
        QVERIFY(toldCorviloRuns());
        QVERIFY(phoneBook.isRunning());
    }
};

QTEST_MAIN(tst_InUse)
#include "tst_InUse.moc"
