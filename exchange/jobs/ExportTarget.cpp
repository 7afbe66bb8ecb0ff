/*
 * Works out which file a write to a given path would really reach, then refuses paths an export
 * must not touch. The constructor takes the identities of the store's file and folder once.
 * resolve() follows the links first and runs its checks on the path that results, so a link cannot
 * hide what it points to.
 */
#include "ExportTarget.h"

#include <QDir>
#include <QFileInfo>

#include "DataFile.h"

namespace corvilo::exchange {

using data::DataFile;
using platform::FileIdentity;
using platform::Result;

namespace {

// Beyond this many links in a row a path is a loop, as the kernel counts them too.
constexpr int kMaxLinks = 40;

Result onTheDataFile(const QString& target) {
    return Result::failure(
        QStringLiteral("「%1」是通訊錄的資料檔(或它旁邊的檔案),匯出不能寫在它上面;請換一個檔名")
            .arg(target));
}

}  // namespace

ExportTarget::ExportTarget(const QString& storeFile)
    : storeFile_(storeFile),
      storeIdentity_(FileIdentity::of(storeFile)),
      storeFolder_(FileIdentity::of(QFileInfo(storeFile).absolutePath())) {}

// The path a write through `target` lands on: an existing file's canonical path, else the
// last link's target (a dangling link is written through) in its folder's canonical path.
QString ExportTarget::followLinks(const QString& target) {
    QString path = QFileInfo(target).absoluteFilePath();
    // Only dangling links take more than one pass. With a.vcf linking to a missing b.vcf, the
    // first pass moves on to b.vcf and the second, finding neither file nor link, ends the loop.
    for (int links = 0; links < kMaxLinks; ++links) {
        const QFileInfo info(path);
        if (info.exists()) return info.canonicalFilePath();
        if (!info.isSymLink()) break;
        path = info.absoluteDir().absoluteFilePath(info.symLinkTarget());
    }
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // A missing folder has no canonical path; the absolute one is kept so that resolve() can name
    // the folder in its failure.
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool ExportTarget::isStoreOrCompanion(const QString& resolved) const {
    const std::optional<FileIdentity> identity = FileIdentity::of(resolved);
    // Two empty optionals compare equal, so a target without an identity must not reach the
    // comparison.
    if (identity && identity == storeIdentity_) return true;
    const QFileInfo info(resolved);
    if (!storeFolder_ || FileIdentity::of(info.absolutePath()) != storeFolder_) return false;
    // Compared by name within the store's folder, so a companion that does not exist yet is
    // refused too.
    return DataFile::companionsOf(QFileInfo(storeFile_).fileName()).contains(info.fileName());
}

// `*resolved` is set before the checks and so holds a path after a failure too; use it only on
// success.
Result ExportTarget::resolve(const QString& target, QString* resolved) const {
    *resolved = followLinks(target);
    const QFileInfo info(*resolved);
    if (info.isDir()) return Result::failure(QStringLiteral("「%1」是資料夾").arg(target));
    switch (DataFile::relationOf(*resolved)) {
        case DataFile::Relation::TheDataFile:
        case DataFile::Relation::Companion:
            return onTheDataFile(target);
        case DataFile::Relation::InsideItsFolders:
            return Result::failure(
                QStringLiteral("「%1」在通訊錄資料檔的資料夾裡,匯出不能寫在那裡;請換一個資料夾")
                    .arg(target));
        case DataFile::Relation::Unrelated:
            break;
    }
    if (isStoreOrCompanion(*resolved)) return onTheDataFile(target);
    if (!QFileInfo(info.absolutePath()).isDir())
        return Result::failure(QStringLiteral("資料夾「%1」不存在").arg(info.absolutePath()));
    // A target that does not exist yet passes.
    if (info.exists() && !info.isFile()) {
        return Result::failure(
            QStringLiteral("「%1」不是一般檔案(是裝置、FIFO 或 socket),匯出只會寫入一般檔案")
                .arg(target));
    }
    return Result::success();
}

}  // namespace corvilo::exchange
