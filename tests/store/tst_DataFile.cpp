/*
 * Checks where DataFile looks for the data file and how it classes a path: the file itself, a
 * companion, something inside its folders, or unrelated. Before each test and data row, init
 * builds a scratch tree with a data folder, a recovered folder and links from elsewhere, and
 * points the environment at it; cleanup removes it. The relation test asks about each path twice,
 * as an absolute and as a relative name. The last test only composes paths and needs nothing from
 * the tree.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DataFile.h"
#include "ProgramFolder.h"
#include "RecoveredFiles.h"

using corvilo::data::DataFile;
using Relation = corvilo::data::DataFile::Relation;

using namespace Qt::StringLiterals;

// Where the data file lies, and how the names a user may type stand to it.
class tst_DataFile : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that every test starts with a fresh folder; resetting it deletes the
    // whole tree.
    std::unique_ptr<QTemporaryDir> scratch_;

    QString root() const { return scratch_->path(); }
    QString dataFolder() const { return root() + u"/prefix/drive_c/Corvilo/Data"_s; }

    // An empty file is enough, since the expected relations depend on names and links and not on
    // contents.
    static void touch(const QString& path) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        // Both variables have to be set before RecoveredFiles::folder() is asked below, or the
        // tree would be built outside the scratch folder.
        qputenv("CORVILO_PREFIX", (root() + u"/prefix"_s).toUtf8());
        qputenv("XDG_STATE_HOME", (root() + u"/state"_s).toUtf8());
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(QDir().mkpath(corvilo::platform::RecoveredFiles::folder() + u"/20270101-000000"_s));
        QVERIFY(QDir().mkpath(root() + u"/elsewhere"_s));
        touch(dataFolder() + u"/data.mdb"_s);
        // Only the journal is created beside the data file; the -wal and -shm names stay absent,
        // for the rows about companions that do not exist yet.
        touch(dataFolder() + u"/data.mdb-journal"_s);
        touch(dataFolder() + u"/notes.txt"_s);
        touch(corvilo::platform::RecoveredFiles::folder() + u"/20270101-000000/data.mdb-wal"_s);
        touch(root() + u"/elsewhere/own.vcf"_s);
        QVERIFY(QFile::link(dataFolder() + u"/data.mdb"_s, root() + u"/elsewhere/link.mdb"_s));
        QVERIFY(QFile::link(dataFolder(), root() + u"/elsewhere/folder-link"_s));
        // A hard link has a path of its own that resolves to nothing else, so only the identity of
        // the file on disk gives it away. Both names must lie on one file system, which the
        // scratch folder ensures.
        QVERIFY(::link(QFile::encodeName(dataFolder() + u"/data.mdb"_s).constData(),
                       QFile::encodeName(root() + u"/elsewhere/hard.mdb"_s).constData()) == 0);
    }

    void cleanup() { scratch_.reset(); }

    void findsTheFileBelowThePrefix() {
        QCOMPARE(DataFile::nativePath(), dataFolder() + u"/data.mdb"_s);
        // All three names are listed although only the journal exists.
        QCOMPARE(DataFile::companions(), (QStringList{dataFolder() + u"/data.mdb-journal"_s,
                                                      dataFolder() + u"/data.mdb-wal"_s,
                                                      dataFolder() + u"/data.mdb-shm"_s}));
    }

    void relationByWhatIsOnDisk_data() {
        QTest::addColumn<QString>("path");  // below the scratch folder
        QTest::addColumn<Relation>("expected");
        const QString data = u"prefix/drive_c/Corvilo/Data"_s;
        QTest::newRow("the file") << data + u"/data.mdb"_s << Relation::TheDataFile;
        QTest::newRow("with ./ and ..")
            << u"prefix/./drive_c/Corvilo/Data/../Data/data.mdb"_s << Relation::TheDataFile;
        QTest::newRow("symbolic link") << u"elsewhere/link.mdb"_s << Relation::TheDataFile;
        QTest::newRow("hard link") << u"elsewhere/hard.mdb"_s << Relation::TheDataFile;
        QTest::newRow("through a linked folder")
            << u"elsewhere/folder-link/data.mdb"_s << Relation::TheDataFile;
        QTest::newRow("the journal") << data + u"/data.mdb-journal"_s << Relation::Companion;
        QTest::newRow("a log not there yet") << data + u"/data.mdb-wal"_s << Relation::Companion;
        // Differs from the real name in letter case and does not exist, yet counts as a companion.
        QTest::newRow("other letter case, not there")
            << data + u"/DATA.MDB-shm"_s << Relation::Companion;
        QTest::newRow("recovered copy")
            << u"state/corvilo/recovered/20270101-000000/data.mdb-wal"_s << Relation::Companion;
        QTest::newRow("another file in Data")
            << data + u"/notes.txt"_s << Relation::InsideItsFolders;
        QTest::newRow("a new file in Data, linked folder")
            << u"elsewhere/folder-link/new.vcf"_s << Relation::InsideItsFolders;
        QTest::newRow("the Data folder") << data << Relation::InsideItsFolders;
        QTest::newRow("a new file in Corvilo")
            << u"prefix/drive_c/Corvilo/out.vcf"_s << Relation::InsideItsFolders;
        // Neither the file nor its folder exists, so the answer has to come from the Data folder
        // above them.
        QTest::newRow("new, below a missing folder in Data")
            << data + u"/sub/out.vcf"_s << Relation::InsideItsFolders;
        QTest::newRow("new in the recovered folder")
            << u"state/corvilo/recovered/out.vcf"_s << Relation::InsideItsFolders;
        // Being below the prefix is not enough: the drive lies above the Corvilo folder and is
        // unrelated.
        QTest::newRow("the drive") << u"prefix/drive_c/out.vcf"_s << Relation::Unrelated;
        QTest::newRow("own file") << u"elsewhere/own.vcf"_s << Relation::Unrelated;
        QTest::newRow("new file elsewhere") << u"elsewhere/new.vcf"_s << Relation::Unrelated;
        // The file name alone decides nothing; outside the known folders data.mdb is a file like
        // any other.
        QTest::newRow("same name elsewhere") << u"elsewhere/data.mdb"_s << Relation::Unrelated;
    }

    void relationByWhatIsOnDisk() {
        QFETCH(QString, path);
        QFETCH(Relation, expected);
        QCOMPARE(DataFile::relationOf(root() + u'/' + path), expected);
        // A relative name is taken from the current folder, as the program would open it.
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root()));
        const Relation relative = DataFile::relationOf(path);
        // The current folder belongs to the whole process. It is restored before the comparison,
        // because a failing QCOMPARE leaves the function at once.
        QVERIFY(QDir::setCurrent(here));
        QCOMPARE(relative, expected);
    }

    void shippedFileAddsOneSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary folder") << u"/opt/corvilo"_s << u"/opt/corvilo/data.mdb"_s;
        // A root already ends in a separator, so "/" must not give "//data.mdb"; the drive root
        // below is the same case with a backslash.
        QTest::newRow("native root") << u"/"_s << u"/data.mdb"_s;
        // A backslash inside a native name is an ordinary character and must not turn the added
        // separator into a backslash.
        QTest::newRow("backslash in a folder name") << u"/opt/pf\\x"_s << u"/opt/pf\\x/data.mdb"_s;
        QTest::newRow("drive root") << u"C:\\"_s << u"C:\\data.mdb"_s;
        QTest::newRow("windows folder")
            << u"C:\\Program Files\\Corvilo"_s << u"C:\\Program Files\\Corvilo\\data.mdb"_s;
    }

    void shippedFileAddsOneSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        corvilo::platform::ProgramFolder::setOverride(folder);
        // The test creates none of these folders, so the path is returned without the file being
        // there.
        QCOMPARE(DataFile::shippedEmptyFile(), expected);
        corvilo::platform::ProgramFolder::setOverride(QString());
    }
};

QTEST_MAIN(tst_DataFile)
#include "tst_DataFile.moc"
