#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "DriverProcess.h"
#include "RequiredComponent.h"
#include "TestDatabase.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// A data file the program cannot use when it starts: what the user is told, what the
// program can still do, and that the file is left exactly as it was.
class tst_DamagedAtStart : public QObject {
    Q_OBJECT

private:
    QString prefix_;
    QString programFolder_;

    QString dataFile() const {
        return corvilo::platform::WindowsPath::toNative(u"C:\\Corvilo\\Data\\data.mdb"_s);
    }
    QString dataFolder() const { return prefix_ + u"/drive_c/Corvilo/Data"_s; }

    // Every entry under a folder with its size and contents' hash, to show nothing moved.
    static QStringList snapshot(const QString& folder) {
        QStringList entries;
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            entries +=
                path + u' ' + QString::number(info.permissions(), 8) + u' ' +
                (info.isDir() ? u"dir"_s : QString::fromLatin1(TestDatabase::fileHash(path)));
        }
        entries.sort();
        return entries;
    }

    // Runs the real start-up in a process of its own, as `user` when given.
    QStringList startUp(const QString& user = QString()) {
        QStringList wrapper;
        if (!user.isEmpty()) {
            wrapper = {u"setpriv"_s, u"--reuid="_s + user, u"--regid="_s + user,
                       u"--clear-groups"_s, u"--"_s};
        }
        QProcess process;
        QStringList environment = QProcess::systemEnvironment();
        environment += u"CORVILO_PREFIX="_s + prefix_;
        environment += u"QT_QPA_PLATFORM=offscreen"_s;
        environment += u"XDG_RUNTIME_DIR="_s + prefix_ + u"/runtime"_s;
        process.setEnvironment(environment);
        const QString driver = QStringLiteral(CORVILO_STARTUP_DRIVER);
        if (wrapper.isEmpty()) {
            process.start(driver, {programFolder_});
        } else {
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{driver, programFolder_});
        }
        if (!process.waitForFinished(30000)) return {u"timed out"_s};
        QStringList output =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        qInfo("start-up said: %s", qPrintable(output.join(u" | "_s)));
        return output;
    }

    static bool canRunAsNobody() {
        if (::geteuid() != 0) return false;
        return QProcess::execute(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s,
                                                u"--clear-groups"_s, u"true"_s}) == 0;
    }

private Q_SLOTS:
    void init() {
        prefix_ = qEnvironmentVariable("CORVILO_PREFIX") + u"/start"_s;
        programFolder_ = qEnvironmentVariable("CORVILO_PREFIX") + u"/program"_s;
        QDir(prefix_).removeRecursively();
        QDir(programFolder_).removeRecursively();
        QVERIFY(QDir().mkpath(prefix_ + u"/runtime"_s));
        QFile::setPermissions(prefix_ + u"/runtime"_s, QFileDevice::Permissions(0x7777));
        QVERIFY(QDir().mkpath(programFolder_));
        TestDatabase::create(programFolder_ + u"/data.mdb"_s);
        QVERIFY(QDir().mkpath(dataFolder()));
        qputenv("CORVILO_PREFIX", prefix_.toUtf8());
    }

    void cleanup() { qputenv("CORVILO_PREFIX", QFileInfo(prefix_).path().toUtf8()); }

    // A folder stands where the data file should be. It counts as no file, so start-up
    // tries the first-start copy, which must not replace a folder: it ends, naming the file.
    void folderWhereTheDataFileShouldBe_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("same spelling") << u"data.mdb"_s;
        QTest::newRow("other letter case") << u"DATA.MDB"_s;
    }

    void folderWhereTheDataFileShouldBe() {
        QFETCH(QString, name);
        QVERIFY(QDir(dataFolder()).mkpath(name + u"/inside"_s));
        TestDatabase::create(dataFolder() + u'/' + name + u"/inside/keep.mdb"_s,
                             TestDatabase::numbered(2));
        const QStringList before = snapshot(prefix_ + u"/drive_c"_s);

        const QStringList output = startUp();
        QCOMPARE(output.size(), 2);
        QVERIFY2(output.at(0).startsWith(u"message 16 "_s), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(u"data.mdb"_s, Qt::CaseInsensitive),
                 qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(u"資料夾"_s), qPrintable(output.at(0)));
        QCOMPARE(output.at(1), u"ended"_s);
        QCOMPARE(snapshot(prefix_ + u"/drive_c"_s), before);
    }

    // As a user who may not read it: the data file, or the folder that holds it.
    void dataFileWeMayNotRead_data() {
        QTest::addColumn<QString>("locked");  // what loses its permissions
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("the file") << u"file"_s << true;
        QTest::newRow("its folder") << u"folder"_s << false;
    }

    void dataFileWeMayNotRead() {
        QFETCH(QString, locked);
        QFETCH(bool, windowShown);
        if (::geteuid() == 0)
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"setpriv"_s),
                                      u"setpriv (util-linux)"_s);
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv to run the program as the user nobody");
        // nobody must reach the driver and the prefix, but not the data file.
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        for (QString folder = prefix_; folder != u"/"_s; folder = QFileInfo(folder).path()) {
            if (!(QFileInfo(folder).permissions() & QFileDevice::ExeOther)) {
                QSKIP(qPrintable(u"nobody cannot enter %1"_s.arg(folder)));
            }
        }
        QVERIFY(
            QFile::setPermissions(dataFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (locked == u"folder") {
            QVERIFY(QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner));
        }
        const QStringList before = snapshot(prefix_ + u"/drive_c"_s);

        const QStringList output = startUp(u"65534"_s);
        QVERIFY2(!output.isEmpty(), "the start-up driver printed nothing");
        QVERIFY2(output.at(0).startsWith(u"message 16 "_s), qPrintable(output.join(u'\n')));
        if (windowShown) {
            // The file is named, the window works over an empty table, saves are refused.
            QVERIFY2(output.at(0).contains(dataFile()), qPrintable(output.at(0)));
            QVERIFY2(output.at(0).contains(u"權限"_s), qPrintable(output.at(0)));
            QCOMPARE(output.value(1), u"window 0 "_s);
            QVERIFY2(output.value(2).startsWith(u"save refused "_s), qPrintable(output.value(2)));
        } else {
            // The file cannot even be seen: start-up tries the first-start copy, which fails.
            QVERIFY2(output.at(0).contains(u"data.mdb"_s), qPrintable(output.at(0)));
            QCOMPARE(output.value(1), u"ended"_s);
        }
        QCOMPARE(snapshot(prefix_ + u"/drive_c"_s), before);
        QVERIFY(QFile::setPermissions(dataFolder(), QFileInfo(prefix_).permissions()));
        QCOMPARE(TestDatabase::countRows(dataFile()), 3);
    }

    // Another program holds the file locked for longer than the program waits.
    void dataFileHeldByAnotherProgram() {
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        DriverProcess holder(QStringLiteral(CORVILO_FAULT_DRIVER));
        QVERIFY(holder.start());
        QCOMPARE(holder.ask(u"open "_s + dataFile()), u"opened"_s);
        // Longer than start-up waits, and than the retry of the first save waits after it.
        holder.send({u"hold 8000"_s});
        QCOMPARE(holder.nextLine(), u"held"_s);
        const QByteArray before = TestDatabase::fileHash(dataFile());

        const QStringList output = startUp();
        QVERIFY2(output.value(0).startsWith(u"message 16 "_s), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(dataFile()), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(u"使用中"_s), qPrintable(output.at(0)));
        QCOMPARE(output.value(1), u"window 0 "_s);
        QVERIFY2(output.value(2).startsWith(u"save refused "_s), qPrintable(output.value(2)));
        holder.quit();
        QCOMPARE(TestDatabase::fileHash(dataFile()), before);
        // Once it lets go, the next start is an ordinary one.
        QCOMPARE(startUp(), (QStringList{u"window 3 資料: 1 of 3"_s, u"save done"_s}));
        QCOMPARE(TestDatabase::countRows(dataFile()), 4);
    }
};

QTEST_GUILESS_MAIN(tst_DamagedAtStart)
#include "tst_DamagedAtStart.moc"
