/*
 * Finds the data file at its fixed Windows path and, when it is missing, creates its folders and
 * copies the empty file from the program folder into place. FileSystem is given the Windows form
 * of the path, while callers get the native one.
 */
#include "ExchangeDataFile.h"

#include <QDir>

#include "FileSystem.h"
#include "ProgramFolder.h"
#include "WindowsPath.h"

namespace corvilo::exchange {

namespace {

constexpr QStringView kDataFile = u"C:\\Corvilo\\Data\\data.mdb";
constexpr QStringView kFirstFolder = u"c:\\Corvilo";
constexpr QStringView kSecondFolder = u"c:\\Corvilo\\Data";

// The separator follows the kind of path: C:\App gives C:\App\data.mdb, and /opt/app gives
// /opt/app/data.mdb. One already at the end is not doubled.
QString shippedEmptyFile() {
    QString folder = platform::ProgramFolder::path();
    const QChar separator = platform::WindowsPath::isDrivePath(folder) ? u'\\' : u'/';
    if (!folder.endsWith(separator)) folder += separator;
    return folder + QStringLiteral("data.mdb");
}

}  // namespace

platform::Result ExchangeDataFile::locate(QString* nativePath, bool* copied) {
    *copied = false;
    *nativePath = platform::WindowsPath::toNative(kDataFile.toString());
    // An existing file is returned as it is, so the copy below does not replace a user's contacts.
    if (platform::FileSystem::fileExists(kDataFile.toString())) return platform::Result::success();
    // Either folder may exist already (the user removed only the file); the copy decides.
    (void)platform::FileSystem::createFolder(kFirstFolder.toString());
    (void)platform::FileSystem::createFolder(kSecondFolder.toString());
    const platform::Result result =
        platform::FileSystem::copyFile(shippedEmptyFile(), kDataFile.toString());
    // On failure `*copied` stays false, though `*nativePath` is already filled in.
    if (!result) return result;
    *nativePath = platform::WindowsPath::toNative(kDataFile.toString());
    *copied = true;
    return result;
}

QStringList ExchangeDataFile::folders() {
    return {platform::WindowsPath::toNative(kFirstFolder.toString()),
            platform::WindowsPath::toNative(kSecondFolder.toString())};
}

QString ExchangeDataFile::firstUseNotice(const QString& nativePath) {
    return QStringLiteral("注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb(位於 %1)")
        .arg(QDir::toNativeSeparators(nativePath));
}

}  // namespace corvilo::exchange
