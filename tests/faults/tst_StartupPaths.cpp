#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// Where the real start-up looks for the data file, and what it does with what it finds
// there: native folder names kept as they are, names a text cannot hold refused, a link to
// nothing left alone, and the debris of an interrupted first copy cleared away.
class tst_StartupPaths : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> scratch_;

    QString root() const { return scratch_->path(); }
    QString prefix() const { return root() + u"/prefix"_s; }
    QString dataFolder() const { return prefix() + u"/drive_c/Corvilo/Data"_s; }
    QString dataFile() const { return dataFolder() + u"/data.mdb"_s; }
    QString programFolder() const { return root() + u"/program"_s; }

    // The real start-up in a process of its own: `shell` is a /bin/sh script that sets up
    // the environment and ends with `exec "$0" "$1"` (the driver and the program folder).
    QStringList startUp(const QString& shell = u"exec \"$0\" \"$1\""_s,
                        const QString& folder = QString()) {
        QProcess process;
        QStringList environment = QProcess::systemEnvironment();
        environment += u"CORVILO_PREFIX="_s + prefix();
        environment += u"QT_QPA_PLATFORM=offscreen"_s;
        process.setEnvironment(environment);
        process.start(u"/bin/sh"_s, {u"-c"_s, shell, QStringLiteral(CORVILO_STARTUP_DRIVER),
                                     folder.isEmpty() ? programFolder() : folder, root()});
        if (!process.waitForFinished(30000)) return {u"timed out"_s};
        QStringList output =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (process.exitStatus() != QProcess::NormalExit) output << u"killed"_s;
        qInfo("start-up said: %s", qPrintable(output.join(u" | "_s)));
        return output;
    }

    // Every name under the scratch folder, as raw bytes, so that a name with bytes that
    // are not UTF-8 shows as it is.
    QList<QByteArray> namesUnder(const QByteArray& folder) const {
        QProcess find;
        find.start(u"find"_s, {QFile::decodeName(folder)});
        find.waitForFinished(10000);
        QList<QByteArray> names = find.readAllStandardOutput().split('\n');
        names.removeAll(QByteArray());
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool told(const QStringList& output, const QString& part) {
        return output.size() == 2 && output.at(0).startsWith(u"message 16 "_s) &&
               output.at(0).contains(part) && output.at(1) == u"ended"_s;
    }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        QVERIFY(QDir().mkpath(programFolder()));
        TestDatabase::create(programFolder() + u"/data.mdb"_s);
    }

    void cleanup() { scratch_.reset(); }

    // A program folder whose name holds a backslash: the copy comes from that very folder,
    // not from the folder "pf/x" beside it.
    void programFolderWithABackslash() {
        const QString folder = root() + u"/pf\\x"_s;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(root() + u"/pf/x"_s));
        TestDatabase::create(folder + u"/data.mdb"_s, TestDatabase::numbered(2));
        TestDatabase::create(root() + u"/pf/x/data.mdb"_s, TestDatabase::numbered(5));
        const QStringList output = startUp(u"exec \"$0\" \"$1\""_s, folder);
        QVERIFY2(output.contains(u"window 2 資料: 1 of 2"_s), qPrintable(output.join(u'\n')));
        QCOMPARE(TestDatabase::countRows(root() + u"/pf/x/data.mdb"_s), 5LL);
    }

    // Bytes a text cannot hold, in the variable that places the data: start-up refuses,
    // names the variable and creates nothing, neither under the real name nor under a
    // name with U+FFFD in place of the bytes.
    void pathsATextCannotHold_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("variable");
        QTest::newRow("CORVILO_PREFIX") << u"export CORVILO_PREFIX=\"$2/p$(printf '\\377')x\"; "
                                           u"exec \"$0\" \"$1\""_s
                                        << u"CORVILO_PREFIX"_s;
        QTest::newRow("XDG_DATA_HOME") << u"unset CORVILO_PREFIX; export XDG_DATA_HOME=\"$2/d"
                                          u"$(printf '\\377')x\"; exec \"$0\" \"$1\""_s
                                       << u"XDG_DATA_HOME"_s;
        QTest::newRow("HOME") << u"unset CORVILO_PREFIX XDG_DATA_HOME; export HOME=\"$2/h"
                                 u"$(printf '\\377')x\"; exec \"$0\" \"$1\""_s
                              << u"HOME"_s;
    }

    void pathsATextCannotHold() {
        QFETCH(QString, shell);
        QFETCH(QString, variable);
        const auto before = namesUnder(QFile::encodeName(root()));
        const QStringList output = startUp(shell);
        QVERIFY2(told(output, variable), qPrintable(output.join(u'\n')));
        QCOMPARE(namesUnder(QFile::encodeName(root())), before);
    }

    void homeUnset() {
        const QStringList output =
            startUp(u"unset CORVILO_PREFIX XDG_DATA_HOME HOME; exec \"$0\" \"$1\""_s);
        QVERIFY2(told(output, u"HOME"_s), qPrintable(output.join(u'\n')));
    }

    // data.mdb as a link to a file on a drive that is not mounted: not a missing file. No
    // new phone book takes its place; the message names the link and its target.
    void danglingLinkIsNotReplaced() {
        QVERIFY(QDir().mkpath(dataFolder()));
        const QString target = root() + u"/unmounted/data.mdb"_s;
        QVERIFY(QFile::link(target, dataFile()));
        const QStringList output = startUp();
        QVERIFY2(told(output, dataFile()), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(target), qPrintable(output.at(0)));
        QCOMPARE(QFile::symLinkTarget(dataFile()), target);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(
            QDir(dataFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{u"data.mdb"_s});
    }

    // A first copy killed half-way (the file size limit, SIGXFSZ) leaves its hidden
    // temporary file; the next start clears it and copies afresh. Only our own pattern,
    // only regular files, and none a running copy still holds.
    void interruptedFirstCopyLeavesNoDebris() {
        const QStringList killed = startUp(u"ulimit -f 4 && exec \"$0\" \"$1\""_s);
        QVERIFY2(killed.contains(u"killed"_s), qPrintable(killed.join(u'\n')));
        const QStringList left = QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.at(0).startsWith(u".data.mdb."_s) && left.at(0).endsWith(u".tmp"_s),
                 qPrintable(left.at(0)));

        const QStringList decoys{u".data.mdb.12345678.tmp.keep"_s, u".notes.12345678.tmp"_s,
                                 u"data.mdb.12345678.tmp"_s};
        for (const QString& name : decoys) {
            QFile file(dataFolder() + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dataFolder()).mkdir(u".data.mdb.0000abcd.tmp"_s));
        const QString live = dataFolder() + u"/.data.mdb.9999abcd.tmp"_s;
        const int fd = ::open(QFile::encodeName(live).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);  // as a copy still being written holds it

        const QStringList output = startUp();
        ::close(fd);
        QVERIFY2(output.contains(u"window 0 "_s), qPrintable(output.join(u'\n')));
        QStringList expected = decoys + QStringList{u".data.mdb.0000abcd.tmp"_s,
                                                    u".data.mdb.9999abcd.tmp"_s, u"data.mdb"_s};
        expected.sort();
        QStringList after =
            QDir(dataFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        after.sort();
        QCOMPARE(after, expected);
    }
};

QTEST_GUILESS_MAIN(tst_StartupPaths)
#include "tst_StartupPaths.moc"
