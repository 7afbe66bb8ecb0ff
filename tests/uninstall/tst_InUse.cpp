#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "ChildLock.h"
#include "FileLock.h"
#include "FileSystem.h"
#include "Form1.h"
#include "RemovalFixture.h"
#include "RunningPhoneBook.h"
#include "TestDatabase.h"
#include "UninstallerFixture.h"
#include "UninstallerSetup.h"

using namespace Qt::StringLiterals;
using platform::FileLock;
using platform::MessageRequest;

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

    // "是" in a fresh window; true when the window was shown and then closed.
    static bool pressYes() {
        Form1 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return false;
        QTest::mouseClick(form.findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
        return !form.isVisible();
    }

private Q_SLOTS:
    void initTestCase() { UninstallerSetup::configure(); }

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
        QCOMPARE(fx_->messages.requests().size(), std::size_t(0));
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
    // its own executable is in use all the same, so the last deletion fails.
    void runningPhoneBookKeepsItsProgram() {
        RemovalFixture fixture;
        QVERIFY(layWithRealProgram(fixture, false));
        const QString program = fixture.native(u"program/Corvilo"_s);
        const QByteArray programBytes = fixture.snapshot().value(u"program/Corvilo"_s);

        RunningPhoneBook phoneBook(program, fixture.prefix());
        QVERIFY2(phoneBook.waitUntil([&] {
            return FileLock::isLocked(program) &&
                   platform::FileSystem::fileExists(u"C:\\Corvilo\\Data\\data.mdb"_s);
        }),
                 phoneBook.output().constData());
        QVERIFY(!FileLock::isLocked(fixture.native(dataFile())));
        QVERIFY(pressYes());

        const auto after = fixture.snapshot();
        QCOMPARE(after.keys(), QStringList({u"drive_c/"_s, u"program/"_s, u"program/Corvilo"_s,
                                            u"program/CorviloRemove"_s}));
        QCOMPARE(after.value(u"program/Corvilo"_s), programBytes);
        QCOMPARE(fx_->messages.requests().size(), std::size_t(0));
        QVERIFY(phoneBook.isRunning());
    }

    // Any one of the files held by another process: the removal stops exactly there.
    void heldFileStopsTheRemoval_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QStringList>("removed");
        const QStringList order{dataFile(), u"drive_c/Corvilo/Data/"_s, u"drive_c/Corvilo/"_s,
                                u"program/ReadMe.txt"_s, u"program/data.mdb"_s};
        QTest::newRow("data file") << dataFile() << QStringList();
        QTest::newRow("ReadMe") << u"program/ReadMe.txt"_s << order.mid(0, 3);
        QTest::newRow("shipped data file") << u"program/data.mdb"_s << order.mid(0, 4);
        QTest::newRow("phone book program") << u"program/Corvilo"_s << order;
    }

    void heldFileStopsTheRemoval() {
        QFETCH(QString, held);
        QFETCH(QStringList, removed);
        if (!ChildLock::toolAvailable()) QSKIP("flock(1) from util-linux is not installed");
        RemovalFixture fixture;
        QVERIFY(fixture.lay(fixture.installed()));
        auto expected = fixture.snapshot();
        for (const QString& name : removed) expected.remove(name);

        ChildLock lock(fixture.native(held));
        QVERIFY(lock.waitUntilHeld());
        QVERIFY(pressYes());

        QCOMPARE(fixture.snapshot(), expected);
        QCOMPARE(fx_->messages.requests().size(), std::size_t(0));
    }
};

QTEST_MAIN(tst_InUse)
#include "tst_InUse.moc"
