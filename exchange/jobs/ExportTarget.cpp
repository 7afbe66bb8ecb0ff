#include "ExportTarget.h"

#include <QDir>
#include <QFileInfo>

namespace corvilo::exchange {

using platform::FileIdentity;
using platform::Result;

namespace {

// Beyond this many links in a row a path is a loop, as the kernel counts them too.
constexpr int kMaxLinks = 40;

constexpr QStringView kCompanionSuffixes[] = {u"-journal", u"-wal", u"-shm", u".lock"};

}  // namespace

ExportTarget::ExportTarget(const QString& dataFile, const QStringList& folders)
    : dataFile_(dataFile),
      dataIdentity_(FileIdentity::of(dataFile)),
      dataFolder_(FileIdentity::of(QFileInfo(dataFile).absolutePath())) {
    for (const QString& folder : folders) {
        if (const std::optional<FileIdentity> identity = FileIdentity::of(folder))
            folders_.append(*identity);
    }
}

// The path a write through `target` lands on: an existing file's canonical path, else the
// last link's target (a dangling link is written through) in its folder's canonical path.
QString ExportTarget::followLinks(const QString& target) {
    QString path = QFileInfo(target).absoluteFilePath();
    for (int links = 0; links < kMaxLinks; ++links) {
        const QFileInfo info(path);
        if (info.exists()) return info.canonicalFilePath();
        if (!info.isSymLink()) break;
        path = info.symLinkTarget();
    }
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool ExportTarget::isCompanion(const QString& resolved) const {
    const QFileInfo info(resolved);
    if (!dataFolder_ || FileIdentity::of(info.absolutePath()) != dataFolder_) return false;
    const QString dataName = QFileInfo(dataFile_).fileName();
    for (const QStringView suffix : kCompanionSuffixes) {
        if (info.fileName() == dataName + suffix.toString()) return true;
    }
    return false;
}

bool ExportTarget::isInsideFolders(const QString& folder) const {
    if (folders_.isEmpty()) return false;
    QDir dir(folder);
    for (;;) {
        const std::optional<FileIdentity> identity = FileIdentity::of(dir.absolutePath());
        if (identity && folders_.contains(*identity)) return true;
        if (dir.isRoot() || !dir.cdUp()) return false;
    }
}

Result ExportTarget::resolve(const QString& target, QString* resolved) const {
    *resolved = followLinks(target);
    const QFileInfo info(*resolved);
    if (info.isDir()) return Result::failure(QStringLiteral("「%1」是資料夾").arg(target));
    const std::optional<FileIdentity> identity = FileIdentity::of(*resolved);
    if ((identity && identity == dataIdentity_) || isCompanion(*resolved)) {
        return Result::failure(
            QStringLiteral("「%1」是通訊錄的資料檔(或它旁邊的檔案),匯出不能寫在它上面;"
                           "請換一個檔名")
                .arg(target));
    }
    if (!QFileInfo(info.absolutePath()).isDir())
        return Result::failure(QStringLiteral("資料夾「%1」不存在").arg(info.absolutePath()));
    if (isInsideFolders(info.absolutePath())) {
        return Result::failure(
            QStringLiteral("「%1」在通訊錄資料檔的資料夾裡,匯出不能寫在那裡;請換一個資料夾")
                .arg(target));
    }
    if (identity && !info.isFile()) {
        return Result::failure(
            QStringLiteral("「%1」不是一般檔案(是裝置、FIFO 或 socket),匯出只會寫入一般檔案")
                .arg(target));
    }
    return Result::success();
}

}  // namespace corvilo::exchange
