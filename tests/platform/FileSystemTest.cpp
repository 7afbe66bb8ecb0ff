/*
 * Runs FileSystem's operations on Windows-style paths and checks the outcome on disk below a
 * temporary prefix, whose drive_c stands for drive C. Most cases are tables: a row lists the
 * entries to lay out, the path, sometimes a preparation, and the expected result. The slot lays
 * out the entries, applies the preparation and only then calls the operation. An empty reason
 * stands for success; otherwise failedWith() checks the message, and a comparison with the state
 * noted beforehand shows that the refused call changed nothing. Locks come from FileLock in this
 * process or from ChildLock in another.
 */
#include <QTest>
#include <memory>
#include <optional>

#include "ChildLock.h"
#include "FileLock.h"
#include "FileSystem.h"
#include "RequiredComponent.h"
#include "TemporaryPrefix.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using corvilo::platform::FileLock;
using corvilo::platform::FileSystem;
using corvilo::platform::Result;
using corvilo::platform::WindowsPath;

namespace {

// What a case does to its target before the operation runs.
enum class Preparation { None, ReadOnly, Locked, LockReleased };

// Applies a preparation to a native path; the lock, if any, lives in the returned object.
std::optional<FileLock> prepare(Preparation preparation, const QString& native) {
    // The caller has to keep the returned object until the operation is over, since destroying it
    // drops the lock. The other preparations return an empty optional.
    switch (preparation) {
        case Preparation::ReadOnly:
            // Leaves mode 0444: the file stays readable, which lets a case compare its contents
            // later, but has no write bit. The folder around it stays writable.
            QFile::setPermissions(native, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            return std::nullopt;
        case Preparation::Locked:
            // Builds the lock directly inside the optional, so no temporary holds it first.
            return std::optional<FileLock>(std::in_place, native);
        case Preparation::LockReleased:
            // Takes the lock and gives it up before the operation starts, to show that a past
            // holder leaves no mark behind.
            FileLock(native).release();
            return std::nullopt;
        case Preparation::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

// Lets the enum travel as test data through addColumn() and QFETCH. The macro specializes a
// template, so it has to stand outside the anonymous namespace and after the enum.
Q_DECLARE_METATYPE(Preparation)

// File operations over Windows-style paths, with the failures the programs rely on.
class FileSystemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    // QtTest pairs a slot with the one of the same name plus _data, which it calls first to fill
    // the table. init() and cleanup() then run around every row, so no row sees the files of
    // another.
    void fileExists_data();
    void fileExists();
    void createFolder_data();
    void createFolder();
    void copyFile_data();
    void copyFile();
    void copyFileRefused_data();
    void copyFileRefused();
    void copyKeepsTheModeOfAReplacedFile();
    void copyReadErrorLeavesNothing_data();
    void copyReadErrorLeavesNothing();
    void deleteFile_data();
    void deleteFile();
    void deleteFileLockedByAnotherProcess();
    void removeFolder_data();
    void removeFolder();

private:
    // Lays out `entries` under the prefix (a trailing "/" makes a folder).
    bool layOut(const QStringList& entries) const;
    // A failure that names the path it was given and says the expected reason.
    static bool failedWith(const Result& result, const QStringList& paths, const QString& reason);

    // Held by pointer because one test object serves all rows: init() can then put a new prefix in
    // place and cleanup() can drop it.
    std::unique_ptr<TemporaryPrefix> prefix_;
};

void FileSystemTest::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
}

void FileSystemTest::cleanup() {
    prefix_.reset();
}

// Stops at the first entry that can't be made. An empty list succeeds and leaves the prefix bare.
// Files all get the same text, "old contents", which the cases on refused copies look for
// afterwards.
bool FileSystemTest::layOut(const QStringList& entries) const {
    for (const QString& entry : entries) {
        if (!prefix_->create(entry, "old contents")) return false;
    }
    return true;
}

bool FileSystemTest::failedWith(const Result& result, const QStringList& paths,
                                const QString& reason) {
    // An unexpected success is reported here because the caller's QVERIFY prints only the
    // expression, not what the operation said.
    if (result.ok()) {
        qWarning("succeeded, expected to fail with %s", qPrintable(reason));
        return false;
    }
    // Our messages name the file as it lies on this system, never its Windows name.
    bool named = !result.error().contains(QStringLiteral("c:\\"), Qt::CaseInsensitive);
    // Paths are translated after the operation has run. That gives the same names as before it
    // only because a refused call leaves the disk alone.
    for (const QString& path : paths) {
        named = named && result.error().contains(corvilo::platform::WindowsPath::toNative(path));
    }
    // The reason is matched as a part of the message, so a row can give just the telling words,
    // such as 唯讀 for a read-only file.
    if (!named || !result.error().contains(reason)) {
        qWarning("unexpected message: %s", qPrintable(result.error()));
        return false;
    }
    return true;
}

void FileSystemTest::fileExists_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<bool>("expected");

    const QStringList dataFile{QStringLiteral("drive_c/Corvilo/Data/data.mdb")};
    const QString dataPath = QStringLiteral("C:\\Corvilo\\Data\\data.mdb");
    QTest::newRow("ordinary file") << dataFile << dataPath << Preparation::None << true;
    // All three names differ from the disk in case: CORVILO for Corvilo, data for Data, Data.mdb
    // for data.mdb. The lookup has to match them even on a file system that tells case apart.
    QTest::newRow("other case, lower-case drive")
        << dataFile << QStringLiteral("c:\\CORVILO\\data\\Data.mdb") << Preparation::None << true;
    // This row and the next keep existence apart from access: a file that can't be replaced or
    // deleted is still there.
    QTest::newRow("read-only file") << dataFile << dataPath << Preparation::ReadOnly << true;
    QTest::newRow("locked file") << dataFile << dataPath << Preparation::Locked << true;
    QTest::newRow("missing file") << QStringList{QStringLiteral("drive_c/Corvilo/Data/")}
                                  << dataPath << Preparation::None << false;
    QTest::newRow("nothing at all") << QStringList{} << dataPath << Preparation::None << false;
    // The file is on disk under exactly this name, yet a dot-file counts as absent. removeFolder()
    // differs: there a dot-file does make a folder non-empty.
    QTest::newRow("dot-file") << QStringList{QStringLiteral("drive_c/Corvilo/.data.mdb")}
                              << QStringLiteral("C:\\Corvilo\\.data.mdb") << Preparation::None
                              << false;
    // The trailing "/" makes data.mdb a folder, and a folder is not a file even when the name
    // fits.
    QTest::newRow("directory") << QStringList{QStringLiteral("drive_c/Corvilo/Data/data.mdb/")}
                               << dataPath << Preparation::None << false;
    QTest::newRow("folder given") << dataFile << QStringLiteral("C:\\Corvilo\\Data\\")
                                  << Preparation::None << false;
    QTest::newRow("empty name") << dataFile << QString() << Preparation::None << false;
    // The path asks for Corvilo.exe while the disk has only Corvilo, and the file is found all the
    // same. deleteFile() has a row for the same rule.
    QTest::newRow("program without .exe")
        << QStringList{QStringLiteral("drive_c/App/Corvilo")}
        << QStringLiteral("C:\\App\\Corvilo.exe") << Preparation::None << true;
}

void FileSystemTest::fileExists() {
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(Preparation, preparation);
    QFETCH(bool, expected);
    QVERIFY(layOut(entries));
    // The result needs a name even though nothing reads it. Unnamed, it would be destroyed at the
    // end of this line, and the "locked file" row would test an unlocked file.
    const auto lock = prepare(preparation, WindowsPath::toNative(path));
    QCOMPARE(FileSystem::fileExists(path), expected);
}

void FileSystemTest::createFolder_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");  // the expected reason; empty for success

    // With no entries laid out there is no folder for the drive yet, and creating c:\Corvilo must
    // succeed nevertheless.
    QTest::newRow("on a drive not made yet")
        << QStringList{} << QStringLiteral("c:\\Corvilo") << QString();
    QTest::newRow("inside an existing folder") << QStringList{QStringLiteral("drive_c/Corvilo/")}
                                               << QStringLiteral("c:\\Corvilo\\Data") << QString();
    // The parent is CORVILO on disk and Corvilo in the path, and has to be recognized as present
    // instead of failing as a missing parent.
    QTest::newRow("inside an other-case folder")
        << QStringList{QStringLiteral("drive_c/CORVILO/")} << QStringLiteral("c:\\Corvilo\\Data")
        << QString();
    QTest::newRow("exists already") << QStringList{QStringLiteral("drive_c/Corvilo/")}
                                    << QStringLiteral("c:\\Corvilo") << QStringLiteral("已經有");
    // A folder differing only in case takes the name, although a case-sensitive file system would
    // allow both side by side.
    QTest::newRow("exists in another case")
        << QStringList{QStringLiteral("drive_c/corvilo/")} << QStringLiteral("c:\\Corvilo")
        << QStringLiteral("已經有");
    // A file blocks the name just as a folder does, with the same reason.
    QTest::newRow("a file of that name")
        << QStringList{QStringLiteral("drive_c/Corvilo")} << QStringLiteral("c:\\Corvilo")
        << QStringLiteral("已經有");
    // Only the last level is ever made: with Corvilo missing, asking for Corvilo\Data fails
    // instead of creating both.
    QTest::newRow("parent missing") << QStringList{} << QStringLiteral("c:\\Corvilo\\Data")
                                    << QStringLiteral("上一層資料夾不存在");
}

void FileSystemTest::createFolder() {
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, failure);
    QVERIFY(layOut(entries));
    // Taken after the layout and before the call, so that any difference later is the operation's
    // doing.
    const QStringList before = prefix_->entries(QStringLiteral("drive_c"));

    const Result result = FileSystem::createFolder(path);
    if (failure.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error()));
        // Translated again now that the folder exists, and isDir() also rules out a file of that
        // name.
        QVERIFY(QFileInfo(WindowsPath::toNative(path)).isDir());
    } else {
        QVERIFY(failedWith(result, {path}, failure));
        QCOMPARE(prefix_->entries(QStringLiteral("drive_c")), before);
    }
}

void FileSystemTest::copyFile_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("oldDestination");  // empty: no destination yet

    QByteArray large(qsizetype{300} * 1024, '\0');  // several rounds of the copy buffer
    // The pattern repeats every 251 bytes (0, 7, 14 and so on), and 251 is prime. It therefore
    // never lines up with a buffer sized in powers of two, and a block that was lost, repeated or
    // swapped would show in the comparison.
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    QTest::newRow("new destination") << QByteArray("empty database") << QByteArray();
    // 5 bytes over 5000: if the old file were overwritten in place without being cut, 4995 bytes
    // of "x" would remain behind the new text.
    QTest::newRow("replaces a longer file") << QByteArray("short") << QByteArray(5000, 'x');
    QTest::newRow("replaces a shorter file") << large << QByteArray("old");
    // Reading no bytes at all is a valid copy, not an error, and has to leave an empty file in
    // place of "old".
    QTest::newRow("empty source over a file") << QByteArray() << QByteArray("old");
}

void FileSystemTest::copyFile() {
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, oldDestination);
    QVERIFY(prefix_->create(QStringLiteral("opt/corvilo/data.mdb"), source));
    QVERIFY(prefix_->create(QStringLiteral("drive_c/Corvilo/Data/")));
    // Since empty means "no destination", this table can't describe a destination that exists but
    // is empty.
    if (!oldDestination.isEmpty()) {
        QVERIFY(prefix_->create(QStringLiteral("drive_c/Corvilo/Data/data.mdb"), oldDestination));
    }

    // The source is given as a native path and the destination as a Windows one; the operation has
    // to take both forms in one call.
    const Result result =
        FileSystem::copyFile(prefix_->native(QStringLiteral("opt/corvilo/data.mdb")),
                             QStringLiteral("c:\\Corvilo\\Data\\data.mdb"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(prefix_->contents(QStringLiteral("drive_c/Corvilo/Data/data.mdb")), source);
    QCOMPARE(prefix_->entries(QStringLiteral("drive_c/Corvilo/Data")),
             QStringList{QStringLiteral("data.mdb")});  // no temporary file left beside it
    // The source must survive unchanged: this is a copy, not a move.
    QCOMPARE(prefix_->contents(QStringLiteral("opt/corvilo/data.mdb")), source);
}

void FileSystemTest::copyFileRefused_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<Preparation>("preparation");  // applied to the destination
    QTest::addColumn<QString>("failure");

    const QString source = QStringLiteral("C:\\Setup\\data.mdb");
    const QString destination = QStringLiteral("C:\\Corvilo\\Data\\data.mdb");
    const QString shipped = QStringLiteral("drive_c/Setup/data.mdb");
    const QString dataFolder = QStringLiteral("drive_c/Corvilo/Data/");
    QTest::newRow("source missing")
        << QStringList{dataFolder, QStringLiteral("drive_c/Setup/")} << source << destination
        << Preparation::None << QStringLiteral("來源檔案不存在");
    QTest::newRow("source is a folder")
        << QStringList{dataFolder, QStringLiteral("drive_c/Setup/data.mdb/")} << source
        << destination << Preparation::None << QStringLiteral("來源不是一般的檔案");
    // Corvilo exists but Data does not. The copy must not create the missing folder on its own.
    QTest::newRow("destination folder missing")
        << QStringList{shipped, QStringLiteral("drive_c/Corvilo/")} << source << destination
        << Preparation::None << QStringLiteral("目的地的資料夾不存在");
    QTest::newRow("destination is a folder")
        << QStringList{shipped, QStringLiteral("drive_c/Corvilo/Data/data.mdb/")} << source
        << destination << Preparation::None << QStringLiteral("目的地是資料夾");
    // Only the file is read-only, not its folder, and on Unix a rename over such a file goes
    // through. The refusal must therefore come from looking at the file's mode, not from the
    // system.
    QTest::newRow("destination read-only")
        << QStringList{shipped, QStringLiteral("drive_c/Corvilo/Data/data.mdb")} << source
        << destination << Preparation::ReadOnly << QStringLiteral("唯讀");
    // The lock is held by this very process, which must count as "in use" just as a stranger's
    // lock does.
    QTest::newRow("destination in use")
        << QStringList{shipped, QStringLiteral("drive_c/Corvilo/Data/data.mdb")} << source
        << destination << Preparation::Locked << QStringLiteral("使用中");
}

void FileSystemTest::copyFileRefused() {
    QFETCH(QStringList, entries);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(Preparation, preparation);
    QFETCH(QString, failure);
    QVERIFY(layOut(entries));
    // layOut() gave source and destination the same text. Rewriting the source makes them differ,
    // as otherwise the contents check at the end couldn't tell an untouched destination from a
    // replaced one. The rows whose source is missing or a folder are left as they are.
    if (QFileInfo(WindowsPath::toNative(source)).isFile()) {
        QVERIFY(prefix_->create(QStringLiteral("drive_c/Setup/data.mdb"), "new contents"));
    }
    const QString nativeDestination = WindowsPath::toNative(destination);
    const auto lock = prepare(preparation, nativeDestination);
    const QString folder = QFileInfo(nativeDestination).absolutePath();
    // Hidden entries are listed too, so that a leftover temporary file with a leading dot would be
    // noticed. A folder that does not exist lists as empty both times, which fits the "destination
    // folder missing" row.
    const QStringList before =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Noted before the call, because afterwards a wrongly created file would look like one that
    // had been there.
    const bool destinationWasFile = QFileInfo(nativeDestination).isFile();

    // The message has to name both paths, whichever of the two is at fault.
    QVERIFY(failedWith(FileSystem::copyFile(source, destination), {source, destination}, failure));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             before);
    if (destinationWasFile) {
        QFile file(nativeDestination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old contents"));
    }
}

void FileSystemTest::copyKeepsTheModeOfAReplacedFile() {
    QVERIFY(prefix_->create(QStringLiteral("drive_c/new.mdb"), "new"));
    QVERIFY(prefix_->create(QStringLiteral("drive_c/old.mdb"), "old"));
    const QString old = prefix_->native(QStringLiteral("drive_c/old.mdb"));
    // Mode 0640 is chosen to stand out: it is neither the 0600 of a private temporary file nor the
    // 0644 that a new file gets under the common umask 022. A copy that puts a new file in the old
    // one's place has to carry the mode over.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(old, mode));
    const Result result =
        FileSystem::copyFile(QStringLiteral("C:\\new.mdb"), QStringLiteral("C:\\old.mdb"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(prefix_->contents(QStringLiteral("drive_c/old.mdb")), QByteArray("new"));
    // QFile reports the current user's rights in the User bits besides the Owner, Group and Other
    // ones. They are masked out because mode does not contain them.
    QCOMPARE(QFile::permissions(old) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             mode);
}

void FileSystemTest::copyReadErrorLeavesNothing_data() {
    QTest::addColumn<bool>("destinationExists");
    QTest::newRow("new destination") << false;
    QTest::newRow("replacing") << true;
}

// /proc/self/mem is a regular file whose first read fails (nothing is mapped at address 0):
// a copy that fails after its temporary file exists.
void FileSystemTest::copyReadErrorLeavesNothing() {
    QFETCH(bool, destinationExists);
    // Where there is no such file, the read error can't be provoked this way, so the rows are
    // skipped.
    if (!QFileInfo(QStringLiteral("/proc/self/mem")).isFile()) QSKIP("no /proc/self/mem");
    QVERIFY(prefix_->create(QStringLiteral("drive_c/Corvilo/Data/")));
    if (destinationExists) {
        QVERIFY(prefix_->create(QStringLiteral("drive_c/Corvilo/Data/data.mdb"), "old contents"));
    }
    // Empty in the first row and just data.mdb in the second; the failed copy has to return the
    // folder to exactly this.
    const QStringList before = prefix_->entries(QStringLiteral("drive_c/Corvilo/Data"));
    const QString source = QStringLiteral("/proc/self/mem");
    const QString destination = QStringLiteral("C:\\Corvilo\\Data\\data.mdb");

    // The source is fine by its looks, so the failure comes only once reading has begun. It must
    // give the disk-error reason, not one of the refusals made up front.
    QVERIFY(failedWith(FileSystem::copyFile(source, destination), {source, destination},
                       QStringLiteral("讀寫磁碟時發生錯誤")));
    QCOMPARE(prefix_->entries(QStringLiteral("drive_c/Corvilo/Data")), before);
    if (destinationExists) {
        // Shows that the destination is not cut or overwritten before the source has been read in
        // full.
        QCOMPARE(prefix_->contents(QStringLiteral("drive_c/Corvilo/Data/data.mdb")),
                 QByteArray("old contents"));
    }
}

void FileSystemTest::deleteFile_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<QString>("failure");  // the expected reason; empty for success

    const QStringList dataFile{QStringLiteral("drive_c/Corvilo/Data/data.mdb")};
    const QString dataPath = QStringLiteral("C:\\Corvilo\\Data\\data.mdb");
    QTest::newRow("ordinary file") << dataFile << dataPath << Preparation::None << QString();
    QTest::newRow("other case") << dataFile << QStringLiteral("c:\\corvilo\\DATA\\Data.mdb")
                                << Preparation::None << QString();
    // The file was locked a moment ago and no longer is, so nothing may stand in the way of
    // deleting it.
    QTest::newRow("lock released before")
        << dataFile << dataPath << Preparation::LockReleased << QString();
    QTest::newRow("program without .exe")
        << QStringList{QStringLiteral("drive_c/App/Corvilo")}
        << QStringLiteral("C:\\App\\Corvilo.exe") << Preparation::None << QString();
    QTest::newRow("missing") << QStringList{QStringLiteral("drive_c/Corvilo/Data/")} << dataPath
                             << Preparation::None << QStringLiteral("檔案不存在");
    // Gets the same reason as a missing file. The data file laid out beside it only shows that
    // there was something to delete.
    QTest::newRow("empty name") << dataFile << QString() << Preparation::None
                                << QStringLiteral("檔案不存在");
    // The folder is empty and could be removed, but deleteFile() must leave that to
    // removeFolder().
    QTest::newRow("directory") << QStringList{QStringLiteral("drive_c/Corvilo/Data/data.mdb/")}
                               << dataPath << Preparation::None << QStringLiteral("資料夾");
    // Unix lets a read-only file be unlinked as long as its folder is writable, so the operation
    // has to look at the mode itself to refuse, as copying does.
    QTest::newRow("read-only") << dataFile << dataPath << Preparation::ReadOnly
                               << QStringLiteral("唯讀");
    QTest::newRow("locked in this process")
        << dataFile << dataPath << Preparation::Locked << QStringLiteral("使用中");
}

void FileSystemTest::deleteFile() {
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(Preparation, preparation);
    QFETCH(QString, failure);
    QVERIFY(layOut(entries));
    // Resolved while the file still exists. In the "other case" row the name on disk is found by
    // matching c:\corvilo\DATA\Data.mdb against it. Once the file is gone there is nothing left to
    // match, and the check that it has vanished could look at the wrong name.
    const QString native = WindowsPath::toNative(path);
    const auto lock = prepare(preparation, native);
    // False in the "missing" row, true for a read-only or locked file; a refusal has to keep it
    // either way.
    const bool existed = QFileInfo::exists(native);

    const Result result = FileSystem::deleteFile(path);
    if (failure.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QVERIFY(!QFileInfo::exists(native));
    } else {
        QVERIFY(failedWith(result, {path}, failure));
        QCOMPARE(QFileInfo::exists(native), existed);
    }
}

void FileSystemTest::deleteFileLockedByAnotherProcess() {
    CORVILO_REQUIRE_COMPONENT(ChildLock::toolAvailable(),
                              QStringLiteral("flock(1) from util-linux"));
    QVERIFY(prefix_->create(QStringLiteral("drive_c/Corvilo/Data/data.mdb"), "rows"));
    const QString path = QStringLiteral("C:\\Corvilo\\Data\\data.mdb");
    ChildLock child(WindowsPath::toNative(path));
    // Deleting before the child has the lock would succeed and fail the case for the wrong reason.
    QVERIFY(child.waitUntilHeld());

    QVERIFY(failedWith(FileSystem::deleteFile(path), {path}, QStringLiteral("使用中")));
    QVERIFY(FileSystem::fileExists(path));
    // Waits for the child to end. The same call then succeeds on the same file, so the lock alone
    // was what stopped the first one.
    QVERIFY(child.stop());
    const Result result = FileSystem::deleteFile(path);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QVERIFY(!FileSystem::fileExists(path));
}

void FileSystemTest::removeFolder_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");  // the expected reason; empty for success

    QTest::newRow("empty folder") << QStringList{QStringLiteral("drive_c/Corvilo/Data/")}
                                  << QStringLiteral("C:\\Corvilo\\Data") << QString();
    QTest::newRow("other case") << QStringList{QStringLiteral("drive_c/corvilo/data/")}
                                << QStringLiteral("C:\\Corvilo\\Data") << QString();
    QTest::newRow("holds a file") << QStringList{QStringLiteral("drive_c/Corvilo/Data/other.txt")}
                                  << QStringLiteral("C:\\Corvilo\\Data")
                                  << QStringLiteral("資料夾不是空的");
    // Counts as content although fileExists() reports dot-files as absent. Otherwise the folder
    // would pass for empty while still holding something.
    QTest::newRow("holds a dot-file")
        << QStringList{QStringLiteral("drive_c/Corvilo/Data/.x")}
        << QStringLiteral("C:\\Corvilo\\Data") << QStringLiteral("資料夾不是空的");
    // The inner folder Data is itself empty, but removal does not go down into it: a folder
    // holding even an empty one is refused.
    QTest::newRow("holds a folder")
        << QStringList{QStringLiteral("drive_c/Corvilo/Data/")} << QStringLiteral("C:\\Corvilo")
        << QStringLiteral("資料夾不是空的");
    QTest::newRow("missing") << QStringList{QStringLiteral("drive_c/Corvilo/")}
                             << QStringLiteral("C:\\Corvilo\\Data")
                             << QStringLiteral("資料夾不存在");
    // Without the trailing "/" the entry Data is a file, which gets a reason of its own instead of
    // being deleted.
    QTest::newRow("a file") << QStringList{QStringLiteral("drive_c/Corvilo/Data")}
                            << QStringLiteral("C:\\Corvilo\\Data") << QStringLiteral("不是資料夾");
}

void FileSystemTest::removeFolder() {
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, failure);
    QVERIFY(layOut(entries));
    // Resolved before the removal for the same reason as in deleteFile(): the real spelling can
    // only be found while the folder is there.
    const QString native = WindowsPath::toNative(path);
    // Lists the parent, so that the folder itself is seen to survive a refusal. In the "other
    // case" row the disk has corvilo instead, but that row succeeds and never uses this list.
    const QStringList before = prefix_->entries(QStringLiteral("drive_c/Corvilo"));

    const Result result = FileSystem::removeFolder(path);
    if (failure.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QVERIFY(!QFileInfo::exists(native));
    } else {
        QVERIFY(failedWith(result, {path}, failure));
        QCOMPARE(prefix_->entries(QStringLiteral("drive_c/Corvilo")), before);
    }
}

// Runs the slots without creating an application object. ChildLock gets by without an event loop
// because it uses QProcess's blocking waits.
QTEST_APPLESS_MAIN(FileSystemTest)
#include "FileSystemTest.moc"
