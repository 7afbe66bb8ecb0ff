#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include "ContactValues.h"
#include "DriverProcess.h"
#include "RecordCursor.h"
#include "RequiredComponent.h"
#include "StoredContacts.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::RecordCursor;

// Faults that strike while the phone book runs: the data file turned read-only, the disk
// full, the file unable to grow. Every refused save is reported, nothing stored before is
// lost, and saves work again once the fault is gone.
class tst_RunningFaults : public QObject {
    Q_OBJECT

private:
    QString folder_;

    static void fill(RecordCursor& cursor, const QString& tag) {
        QVERIFY(cursor.addNew());
        for (int c = 0; c < corvilo::data::kColumnCount; ++c) {
            QVERIFY(cursor.setValue(c, ContactValues::value(tag, 0, c)));
        }
    }

    // Adds contact `tag` and reports whether the save went through; a refused one is
    // dropped as the window's cancel drops it.
    static bool add(RecordCursor& cursor, const QString& tag) {
        fill(cursor, tag);
        const bool saved = bool(cursor.update());
        if (!saved) static_cast<void>(cursor.reload());  // the check is in the callers
        return saved;
    }

    static void expectSound(const QString& path, const QStringList& tags) {
        const StoredContacts stored = StoredContacts::read(path);
        QCOMPARE(stored.integrity, u"ok"_s);
        QVERIFY(stored.brokenRows.isEmpty());
        QCOMPARE(stored.tagsInOrder, tags);
    }

    static std::vector<TestDatabase::Row> contacts(const QStringList& tags) {
        std::vector<TestDatabase::Row> rows;
        for (const QString& tag : tags) {
            TestDatabase::Row row;
            for (int c = 0; c < 9; ++c)
                row[static_cast<size_t>(c)] = ContactValues::value(tag, 0, c);
            rows.push_back(row);
        }
        return rows;
    }

private Q_SLOTS:
    void init() {
        folder_ = qEnvironmentVariable("CORVILO_PREFIX") + u"/running"_s;
        QDir(folder_).removeRecursively();
        QVERIFY(QDir().mkpath(folder_));
    }

    void fileTurnedReadOnlyWhileOpen() {
        const QString path = folder_ + u"/data.mdb"_s;
        TestDatabase::create(path, contacts({u"k1"_s, u"k2"_s, u"k3"_s}));
        RecordCursor cursor;
        QVERIFY(cursor.open(path));
        const bool readOnly = TestDatabase::makeReadOnly(path);
        auto restore = qScopeGuard([&] { TestDatabase::makeWritable(path); });
        if (!readOnly) {
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                      u"chattr (e2fsprogs)"_s);
            QSKIP("this file system cannot make a file refuse writes (not root, no chattr)");
        }
        const QByteArray before = TestDatabase::fileHash(path);

        QVERIFY(!add(cursor, u"refused"_s));
        QVERIFY(cursor.setBookmark(2));
        QVERIFY(cursor.setValue(0, u"changed"_s));
        const auto edited = cursor.update();
        QVERIFY(!edited);
        QVERIFY(!edited.error().isEmpty());
        QVERIFY(cursor.reload());
        QVERIFY(cursor.setBookmark(2));
        QVERIFY(!cursor.deleteCurrent());
        QCOMPARE(cursor.recordCount(), 3);
        QCOMPARE(cursor.value(0), ContactValues::value(u"k2"_s, 0, 0));
        QCOMPARE(TestDatabase::fileHash(path), before);

        // The fault gone, the same cursor saves again and the refused work left no trace.
        TestDatabase::makeWritable(path);
        QVERIFY(add(cursor, u"k4"_s));
        QVERIFY(cursor.reload());
        QVERIFY(cursor.setBookmark(1));
        QVERIFY(cursor.deleteCurrent());
        cursor.close();
        expectSound(path, {u"k2"_s, u"k3"_s, u"k4"_s});
        QVERIFY(!QFile::exists(path + u"-journal"_s));
    }

    // The file moved away and back while the program ran: the first add after its return
    // reopens it, so that what is typed next can be stored.
    void addAfterTheFileCameBack() {
        const QString path = folder_ + u"/data.mdb"_s;
        TestDatabase::create(path, contacts({u"k1"_s, u"k2"_s}));
        RecordCursor cursor;
        QVERIFY(cursor.open(path));
        QVERIFY(QFile::rename(path, path + u".away"_s));
        QVERIFY(!add(cursor, u"lost"_s));
        QVERIFY(!cursor.reload());
        QVERIFY(!cursor.isOpen());
        QVERIFY(!cursor.addNew());
        QVERIFY(QFile::rename(path + u".away"_s, path));
        QVERIFY(add(cursor, u"k3"_s));
        QCOMPARE(cursor.recordCount(), 3);
        cursor.close();
        expectSound(path, {u"k1"_s, u"k2"_s, u"k3"_s});
    }

    // A real full disk: a small tmpfs holding the data file and a filler that takes the
    // rest of its space.
    void diskFull() {
        const QString mountPoint = folder_ + u"/small-disk"_s;
        QVERIFY(QDir().mkpath(mountPoint));
        QProcess mount;
        mount.start(u"mount"_s,
                    {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, mountPoint});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"mount"_s), u"mount"_s);
            QSKIP(qPrintable(
                u"mounting a small tmpfs is not permitted here (%1); the file-size limit "
                u"test covers the same refusals"_s.arg(
                    QString::fromLocal8Bit(mount.readAllStandardError()).trimmed())));
        }
        auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {mountPoint}); });
        const QString path = mountPoint + u"/data.mdb"_s;
        QStringList tags{u"k1"_s, u"k2"_s};
        TestDatabase::create(path, contacts(tags));
        RecordCursor cursor;
        QVERIFY(cursor.open(path));

        // Take every block that is left.
        const QString fillerPath = mountPoint + u"/filler"_s;
        {
            QFile filler(fillerPath);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(512, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const QByteArray before = TestDatabase::fileHash(path);
        int refusals = 0;
        for (int i = 0; i < 5; ++i) {
            if (add(cursor, u"full%1"_s.arg(i))) {
                tags += u"full%1"_s.arg(i);  // a page that was still free took it
            } else {
                ++refusals;
            }
        }
        QVERIFY2(refusals > 0, "the full disk refused no save");
        if (tags.size() == 2) QCOMPARE(TestDatabase::fileHash(path), before);
        // Still readable while full.
        QVERIFY(cursor.reload());
        QCOMPARE(cursor.recordCount(), tags.size());
        QCOMPARE(cursor.value(0), ContactValues::value(u"k1"_s, 0, 0));

        QVERIFY(QFile::remove(fillerPath));
        QVERIFY(add(cursor, u"after"_s));
        tags += u"after"_s;
        cursor.close();
        expectSound(path, tags);
    }

    // The file unable to grow past a size (RLIMIT_FSIZE in a driver process): the same
    // refusal a full disk gives, without needing a mount.
    void fileUnableToGrow() {
        const QString path = folder_ + u"/data.mdb"_s;
        TestDatabase::create(path, contacts({u"k1"_s}));
        DriverProcess driver(QStringLiteral(CORVILO_FAULT_DRIVER));
        QVERIFY(driver.start());
        QCOMPARE(driver.ask(u"open "_s + path), u"opened"_s);
        QCOMPARE(driver.ask(u"limitfile %1"_s.arg(QFileInfo(path).size() + qint64{16} * 1024)),
                 u"limited"_s);

        QStringList tags{u"k1"_s};
        int refused = 0;
        for (int i = 0; i < 40 && refused < 3; ++i) {
            const QString answer = driver.ask(u"add g%1 0"_s.arg(i));
            if (answer == u"done"_s) {
                QCOMPARE(refused, 0);  // once full, it stays full
                tags += u"g%1"_s.arg(i);
            } else {
                QVERIFY2(answer.startsWith(u"failed "_s), qPrintable(answer));
                ++refused;
            }
        }
        QCOMPARE(refused, 3);
        QVERIFY(tags.size() > 1);
        expectSound(path, tags);
        // Deletes and edits that need no more room still work; with the limit gone, adds too.
        QCOMPARE(driver.ask(u"edit k1 1"_s), u"done"_s);
        QCOMPARE(driver.ask(u"limitfile 0"_s), u"limited"_s);
        QCOMPARE(driver.ask(u"add later 0"_s), u"done"_s);
        QVERIFY(driver.quit());
        tags += u"later"_s;
        expectSound(path, tags);
        QCOMPARE(StoredContacts::read(path).generationOf.value(u"k1"_s), 1);
    }
};

QTEST_GUILESS_MAIN(tst_RunningFaults)
#include "tst_RunningFaults.moc"
