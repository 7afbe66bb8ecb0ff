#include "DataFile.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <optional>

#include "FileIdentity.h"
#include "ProgramFolder.h"
#include "RecoveredFiles.h"
#include "WindowsPath.h"

namespace corvilo::data {

using platform::FileIdentity;
using platform::WindowsPath;

namespace {

constexpr QStringView kOuterFolder = u"C:\\Corvilo";
constexpr QStringView kDataFolder = u"C:\\Corvilo\\Data";
constexpr QStringView kFileName = u"data.mdb";
constexpr std::array<QStringView, 3> kCompanionSuffixes = {u"-journal", u"-wal", u"-shm"};

bool same(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
    return a && b && *a == *b;
}

// The path with every link and "." or ".." that exists on disk resolved: the nearest
// existing ancestor's canonical path, and the names below it that do not exist (yet).
QString resolved(const QString& nativePath) {
    QString existing =
        QDir::isAbsolutePath(nativePath) ? nativePath : QDir::currentPath() + u'/' + nativePath;
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing) break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (missing.isEmpty()) return canonical;
    return QDir::cleanPath(canonical + u'/' + missing.join(u'/'));
}

// Which of the data file's names a name in its Data folder is: the file, a companion, or
// none. Letter case does not count, since the programs' own lookup ignores it.
DataFile::Relation relationOfName(const QString& name) {
    if (name.compare(kFileName, Qt::CaseInsensitive) == 0) return DataFile::Relation::TheDataFile;
    if (DataFile::companionsOf(kFileName.toString()).contains(name, Qt::CaseInsensitive))
        return DataFile::Relation::Companion;
    return DataFile::Relation::InsideItsFolders;
}

// The relation of an existing file by its identity alone, or Unrelated.
DataFile::Relation relationOfFile(const FileIdentity& file) {
    if (same(file, FileIdentity::of(DataFile::nativePath())))
        return DataFile::Relation::TheDataFile;
    for (const QString& companion : DataFile::companions()) {
        if (same(file, FileIdentity::of(companion))) return DataFile::Relation::Companion;
    }
    return DataFile::Relation::Unrelated;
}

// The relation that the folder holding a path gives it, from the innermost folder out.
DataFile::Relation relationByFolder(const QString& path, bool exists) {
    const auto dataFolder = FileIdentity::of(WindowsPath::toNative(kDataFolder.toString()));
    const auto outerFolder = FileIdentity::of(WindowsPath::toNative(kOuterFolder.toString()));
    const auto recovered = FileIdentity::of(platform::RecoveredFiles::folder());
    const QFileInfo info(path);
    if (!exists && same(FileIdentity::of(info.path()), dataFolder))
        return relationOfName(info.fileName());
    for (QString folder = path;; folder = QFileInfo(folder).path()) {
        const auto identity = FileIdentity::of(folder);
        // What lies in the recovered folder is a copy of a journal or of the file itself.
        if (same(identity, recovered)) {
            return exists && folder != path && info.isFile() ? DataFile::Relation::Companion
                                                             : DataFile::Relation::InsideItsFolders;
        }
        if (same(identity, dataFolder) || same(identity, outerFolder))
            return DataFile::Relation::InsideItsFolders;
        if (QFileInfo(folder).path() == folder) return DataFile::Relation::Unrelated;
    }
}

}  // namespace

QString DataFile::windowsPath() {
    return WindowsPath::inFolder(kDataFolder.toString(), kFileName.toString());
}

QString DataFile::nativePath() {
    return WindowsPath::toNative(windowsPath());
}

QString DataFile::fileName() {
    return kFileName.toString();
}

QString DataFile::outerFolder() {
    return kOuterFolder.toString();
}

QString DataFile::dataFolder() {
    return kDataFolder.toString();
}

QString DataFile::shippedEmptyFile() {
    // The program folder is a native path: its separator is "/", and a backslash in it is
    // part of a folder's name. Only a drive path (a test's stand-in) takes a backslash, and
    // a root folder ("/", "C:\") already ends in its separator.
    QString folder = platform::ProgramFolder::path();
    const QChar separator = WindowsPath::isDrivePath(folder) ? u'\\' : u'/';
    if (!folder.endsWith(separator)) folder += separator;
    return folder + fileName();
}

QStringList DataFile::companions() {
    return companionsOf(nativePath());
}

QStringList DataFile::companionsOf(const QString& file) {
    QStringList names;
    for (const QStringView suffix : kCompanionSuffixes) names << file + suffix.toString();
    return names;
}

DataFile::Relation DataFile::relationOf(const QString& nativePath) {
    if (nativePath.isEmpty()) return Relation::Unrelated;
    const QString path = resolved(nativePath);
    const auto identity = FileIdentity::of(path);
    if (identity) {
        if (const Relation relation = relationOfFile(*identity); relation != Relation::Unrelated)
            return relation;
    }
    return relationByFolder(path, identity.has_value());
}

}  // namespace corvilo::data
