#include "mainModule.h"

#include <QDir>
#include <QFileInfo>

#include "FileLock.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "ProgramFolder.h"
#include "RecoveredFiles.h"
#include "WindowsPath.h"
#include "frmmain.h"

using corvilo::platform::FileSystem;
using corvilo::platform::MessageBox;
using corvilo::platform::Result;

namespace corvilo::mainModule {

namespace {

constexpr QStringView kFirstFolder = u"c:\\Corvilo";
constexpr QStringView kSecondFolder = u"c:\\Corvilo\\Data";
constexpr QStringView kCopyDestination = u"c:\\Corvilo\\Data\\data.mdb";

// The notice's first two lines name the file as the program names it; the third gives
// the folder it really is in here, so that a user who goes looking for it finds it.
QString whereTheDataLies() {
    const QString realPath =
        QDir::toNativeSeparators(platform::WindowsPath::toNative(kCopyDestination.toString()));
    return QStringLiteral(
               "注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\r\n"
               "若要移除本軟體,可手動移除資料庫或使用本軟體的移除程式\r\n") +
           QStringLiteral("（位於 %1）").arg(realPath);
}

// The data file is "in use" for as long as the program runs, whether its cursor opened it
// or not (busy, damaged): the uninstaller must never take it from a running phone book.
// Held from before the window loads, so also while a load message waits for the user; it
// lives until the program ends, after every window has closed its database.
void holdDataFile() {
    static platform::FileLock held;
    static QString heldPath;
    const QString native = platform::WindowsPath::toNative(kDataFile.toString());
    if (held.isHeld() && heldPath == native) return;
    held = platform::FileLock(native);
    heldPath = native;
}

// A journal, -wal or -shm that a data file since removed left behind would be replayed by
// SQLite into the new, empty copy and destroy it. They go into the recovered folder, never
// deleted, and the user is told where.
Result moveStrayJournals() {
    const QString destination = platform::WindowsPath::toNative(kCopyDestination.toString());
    QStringList moved;
    QString where;
    Result result = platform::RecoveredFiles::moveAside(
        {destination + QStringLiteral("-journal"), destination + QStringLiteral("-wal"),
         destination + QStringLiteral("-shm")},
        moved, where);
    if (result && !moved.isEmpty()) {
        MessageBox::show(
            QStringLiteral(
                "在 %1 找到先前的資料檔留下的日誌檔 %2。為了不讓它們套用到新的空白資料檔,"
                "已把它們移到 %3(沒有刪除)。")
                .arg(QFileInfo(destination).absolutePath(), moved.join(QStringLiteral("、")),
                     where),
            platform::kStyleInformation, kProgramTitle.toString());
    }
    return result;
}

StartupOutcome endWith(const Result& failure) {
    MessageBox::show(QStringLiteral("Corvilo 無法啟動。\n%1").arg(failure.error()),
                     platform::kStyleCritical, kProgramTitle.toString());
    return StartupOutcome::Ended;
}

}  // namespace

QString AppDir() {
    // The program folder is a native path: its separator is "/", and a backslash in it is
    // part of a folder's name. Only a drive path (a test's stand-in) takes a backslash.
    QString folder = platform::ProgramFolder::path();
    const QChar separator = platform::WindowsPath::isDrivePath(folder) ? u'\\' : u'/';
    if (!folder.endsWith(separator)) folder += separator;
    return folder;
}

StartupOutcome RunStartup(const std::function<Result()>& showMainWindow) {
    // A prefix whose bytes a text cannot hold would put the data in another folder.
    if (const Result prefix = platform::WindowsPath::checkPrefix(); !prefix) return endWith(prefix);
    // An interrupted first copy leaves a hidden temporary file; it is ours and worthless.
    FileSystem::removeStaleCopies(kSecondFolder.toString(), QStringLiteral("data.mdb"));
    // A link to a file on a drive not mounted is a file out of reach, not a missing one:
    // a new, empty phone book in its place would take the contacts meant for it.
    if (const Result reachable = FileSystem::checkNotDangling(kDataFile.toString()); !reachable) {
        return endWith(reachable);
    }
    if (FileSystem::fileExists(kDataFile.toString())) {
        const Result shown = showMainWindow();
        return shown ? StartupOutcome::WindowShown : endWith(shown);
    }

    // From here the first failure, once, sends control to the copy; after that a
    // failure ends start-up.
    bool trapArmed = true;
    Result made = FileSystem::createFolder(kFirstFolder.toString());
    if (made) made = FileSystem::createFolder(kSecondFolder.toString());
    if (!made) trapArmed = false;
    if (const Result moved = moveStrayJournals(); !moved) return endWith(moved);

    for (;;) {
        const Result copied = FileSystem::copyFile(AppDir() + QStringLiteral("data.mdb"),
                                                   kCopyDestination.toString());
        if (copied) {
            MessageBox::show(whereTheDataLies(), platform::kStyleInformation,
                             kProgramTitle.toString());
        }
        const Result step = copied ? showMainWindow() : copied;
        if (step) return StartupOutcome::WindowShown;
        if (!trapArmed) return endWith(step);
        trapArmed = false;
    }
}

std::unique_ptr<frmmain> Main() {
    std::unique_ptr<frmmain> window;
    const StartupOutcome outcome = RunStartup([&window] {
        holdDataFile();
        window = std::make_unique<frmmain>();
        window->show();
        return Result::success();
    });
    if (outcome == StartupOutcome::Ended) window.reset();
    return window;
}

}  // namespace corvilo::mainModule
