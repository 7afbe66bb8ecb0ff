#include "DataFileSetup.h"

#include <QDir>
#include <QFileInfo>

#include "DataFile.h"
#include "FileSystem.h"
#include "RecoveredFiles.h"
#include "WindowsPath.h"

namespace corvilo::data {

using platform::FileSystem;
using platform::Result;

namespace {

// A journal, -wal or -shm that a data file since removed left behind would be replayed by
// SQLite into the new, empty copy and destroy it. They go into the recovered folder, never
// deleted, and the user is told where.
Result moveStrayJournals(const DataFileSetup::Notice& notice) {
    QStringList moved;
    QString where;
    Result result = platform::RecoveredFiles::moveAside(DataFile::companions(), moved, where);
    if (result && !moved.isEmpty()) {
        notice(QStringLiteral(
                   "在 %1 找到先前的資料檔留下的日誌檔 %2。為了不讓它們套用到新的空白資料檔,"
                   "已把它們移到 %3(沒有刪除)。")
                   .arg(QFileInfo(DataFile::nativePath()).absolutePath(),
                        moved.join(QStringLiteral("、")), where));
    }
    return result;
}

// The first start: the folders, the journals, the copy and the first use, with the one
// second chance the first failure gets.
Result provideMissing(const DataFileSetup::Notice& notice, const DataFileSetup::Use& use) {
    bool trapArmed = true;
    Result made = FileSystem::createFolder(DataFile::outerFolder());
    if (made) made = FileSystem::createFolder(DataFile::dataFolder());
    if (!made) trapArmed = false;
    if (Result moved = moveStrayJournals(notice); !moved) return moved;
    for (;;) {
        const Result copied =
            FileSystem::copyFile(DataFile::shippedEmptyFile(), DataFile::windowsPath());
        if (copied) notice(DataFileSetup::whereTheDataLies());
        Result step = copied ? use() : copied;
        if (step || !trapArmed) return step;
        trapArmed = false;
    }
}

}  // namespace

Result DataFileSetup::provide(const Notice& notice, const Use& use) {
    // A prefix whose bytes a text cannot hold would put the data in another folder.
    if (Result prefix = platform::WindowsPath::checkPrefix(); !prefix) return prefix;
    // An interrupted first copy leaves a hidden temporary file; it is ours and worthless.
    FileSystem::removeStaleCopies(DataFile::dataFolder(), DataFile::fileName());
    // A link to a file on a drive not mounted is a file out of reach, not a missing one:
    // a new, empty phone book in its place would take the contacts meant for it.
    if (Result reachable = FileSystem::checkNotDangling(DataFile::windowsPath()); !reachable)
        return reachable;
    if (FileSystem::fileExists(DataFile::windowsPath())) return use();
    return provideMissing(notice, use);
}

QString DataFileSetup::whereTheDataLies() {
    // The first two lines name the file as the program names it; the third gives the
    // folder it really is in here, so that a user who goes looking for it finds it.
    return QStringLiteral(
               "注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\r\n"
               "若要移除本軟體,可手動移除資料庫或使用本軟體的移除程式\r\n") +
           QStringLiteral("（位於 %1）").arg(QDir::toNativeSeparators(DataFile::nativePath()));
}

}  // namespace corvilo::data
