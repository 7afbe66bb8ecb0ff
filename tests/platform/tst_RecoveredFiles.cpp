// Files moved aside into the recovered folder from another file system, where a move is
// a copy and a delete: a real tmpfs holds the files, the recovered folder stays on the
// scratch folder's disk.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "RecoveredFiles.h"
#include "RequiredComponent.h"
#include "ToolRun.h"

using corvilo::platform::RecoveredFiles;
using corvilo::platform::Result;

using namespace Qt::StringLiterals;

class tst_RecoveredFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch_;
    QString disk_;  // the tmpfs, mounted while a test runs

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        qputenv("XDG_STATE_HOME", (scratch_->path() + u"/state"_s).toUtf8());
        disk_ = scratch_->path() + u"/disk"_s;
        QVERIFY(QDir().mkpath(disk_));
        QString why;
        if (!corvilo::test::runTool(u"mount"_s,
                                    {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, disk_},
                                    &why)) {
            disk_.clear();
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"mount"_s), u"mount"_s);
            QSKIP(qPrintable(u"mounting a tmpfs is not permitted here: "_s + why));
        }
        write(disk_ + u"/data.mdb-journal"_s, QByteArray(3000, 'j'));
    }

    void cleanup() {
        if (!disk_.isEmpty()) corvilo::test::runTool(u"umount"_s, {disk_});
        scratch_.reset();
    }

    void movedByCopyAndDelete() {
        QStringList moved;
        QString where;
        const Result result =
            RecoveredFiles::moveAside({disk_ + u"/data.mdb-journal"_s}, moved, where);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(moved, QStringList{u"data.mdb-journal"_s});
        QVERIFY(where.startsWith(RecoveredFiles::folder() + u'/'));
        QVERIFY(!QFile::exists(disk_ + u"/data.mdb-journal"_s));
        QCOMPARE(read(where + u"/data.mdb-journal"_s), QByteArray(3000, 'j'));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(where + u"/data.mdb-journal"_s).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0600u);
    }

    // A journal copied but left in place would still be applied to the next data file
    // there: the move fails, says why, and the copy is kept.
    void originalThatCannotBeDeletedFailsTheMove() {
        QString why;
        QVERIFY2(corvilo::test::runTool(u"mount"_s, {u"-o"_s, u"remount,ro"_s, disk_}, &why),
                 qPrintable(why));
        QStringList moved;
        QString where;
        const Result result =
            RecoveredFiles::moveAside({disk_ + u"/data.mdb-journal"_s}, moved, where);
        QVERIFY(!result);
        QVERIFY2(result.error().contains(disk_ + u"/data.mdb-journal"_s),
                 qPrintable(result.error()));
        QVERIFY2(result.error().contains(u"無法刪除"_s), qPrintable(result.error()));
        QVERIFY(moved.isEmpty());
        QVERIFY(QFile::exists(disk_ + u"/data.mdb-journal"_s));
        QCOMPARE(read(where + u"/data.mdb-journal"_s), QByteArray(3000, 'j'));
    }
};

QTEST_GUILESS_MAIN(tst_RecoveredFiles)
#include "tst_RecoveredFiles.moc"
