/*
 * Keeps files in private recovery folders instead of deleting them, and puts kept copies back.
 * moveAside makes a folder when it meets the first file that exists, then renames files into it,
 * or copies and unlinks them when the folder is on another file system. copyInto fills a folder
 * the caller names, findCopies looks for one that already holds the same set, and putBack replaces
 * an original through a temporary file beside it. All three copying paths go through copySynced,
 * so a copy has its mode and is flushed before an original is deleted or replaced.
 */
#include "RecoveredFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>

#include "PrivateFolders.h"
#include "SystemError.h"

namespace corvilo::platform {

namespace {

// Flushes a file, or a folder's entries, to the disk; false when that fails.
bool synced(const QString& nativePath) {
    // Read-only is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

Result copyFailure(const QString& from, const QString& to, const QString& reason) {
    return Result::failure(QStringLiteral("無法複製 %1 到 %2:%3").arg(from, to, reason));
}

// A synced copy at `to`, which must not exist yet, with the mode `mode`.
Result copySynced(const QString& from, const QString& to, mode_t mode) {
    QFile source(from);
    // QFile::copy refuses a target that exists, so an earlier copy is not overwritten.
    if (!source.copy(to)) return copyFailure(from, to, source.errorString());
    // The mode is set before the sync, so that the flush covers it too.
    if (::chmod(QFile::encodeName(to).constData(), mode) != 0 || !synced(to))
        return copyFailure(from, to, SystemError::describe(errno));
    // Syncing the file does not cover its name, which is an entry of the folder.
    synced(QFileInfo(to).absolutePath());
    return Result::success();
}

bool sameBytes(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    constexpr qint64 kChunk = qint64{1} << 20;
    // A file of 2.5 MiB takes three reads; two empty files skip the loop and count as equal.
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(kChunk);
        // An empty chunk before the end means a failed read, which counts as a difference.
        if (chunk.isEmpty() || chunk != second.read(kChunk)) return false;
    }
    return second.atEnd();
}

}  // namespace

QString RecoveredFiles::folder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is ignored: "/data/state/" gives "/data/state/corvilo/recovered", while
    // "state" falls back to the home folder.
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                             ? QDir::cleanPath(state)
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/corvilo/recovered");
}

Result RecoveredFiles::makeFolder(QString& made) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    PrivateFolders::make(folder());
    int error = 0;
    // A second folder made within the same second gets the suffix "-1", the next "-2", up to
    // "-999".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0 ? stamp : stamp + QStringLiteral("-%1").arg(attempt);
        const QString path = folder() + u'/' + name;
        error = PrivateFolders::makeOne(path);
        if (error == 0) {
            made = path;
            return Result::success();
        }
        // Only a taken name is worth another try; a different error would come back for the next
        // name as well.
        if (error != EEXIST) break;
    }
    return Result::failure(QStringLiteral("無法建立存放復原檔案的資料夾 %1:%2")
                               .arg(folder(), SystemError::describe(error)));
}

Result RecoveredFiles::moveAside(const QStringList& nativeFiles, QStringList& moved,
                                 QString& where) {
    moved.clear();
    where.clear();
    for (const QString& file : nativeFiles) {
        if (!QFileInfo(file).isFile()) continue;
        if (where.isEmpty()) {
            // `where` stays empty when this fails, since makeFolder sets it only on success.
            if (Result made = makeFolder(where); !made) return made;
        }
        const QString target = where + u'/' + QFileInfo(file).fileName();
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) !=
            0) {
            // Another file system: copy, and delete the original only once the copy is safe.
            if (errno != EXDEV) {
                return Result::failure(QStringLiteral("無法把 %1 移到 %2:%3")
                                           .arg(file, where, SystemError::describe(errno)));
            }
            if (Result copied = copySynced(file, target, PrivateFolders::kFileMode); !copied)
                return copied;
            // The copy stays: it is safe, and the original is what the caller must not
            // find where it was.
            if (::unlink(QFile::encodeName(file).constData()) != 0) {
                return Result::failure(QStringLiteral("已把 %1 複製到 %2,但無法刪除原來的檔案:%3。"
                                                      "請先把它移到別處,再試一次。")
                                           .arg(file, where, SystemError::describe(errno)));
            }
        }
        // Kept, but not for others to read: it holds contacts as much as the file does.
        PrivateFolders::restrictFile(target);
        synced(where);
        // Listed only once the original is gone, so after a failure partway `moved` still names
        // the files that left.
        moved << QFileInfo(file).fileName();
    }
    return Result::success();
}

QString RecoveredFiles::findCopies(const QStringList& nativeFiles) {
    QStringList names;
    for (const QString& file : nativeFiles) names.append(QFileInfo(file).fileName());
    names.sort();
    const QDir base(folder());
    for (const QString& occasion : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir copies(base.filePath(occasion));
        // Hidden files count too: one extra dot file makes the folder a different set.
        QStringList kept = copies.entryList(QDir::Files | QDir::Hidden);
        // Both lists need the same sort order, because they are compared position by position.
        kept.sort();
        if (kept != names) continue;
        const bool same =
            std::all_of(nativeFiles.cbegin(), nativeFiles.cend(), [&](const QString& file) {
                return sameBytes(file, copies.filePath(QFileInfo(file).fileName()));
            });
        if (same) return copies.path();
    }
    return {};
}

Result RecoveredFiles::copyInto(const QString& nativeFile, const QString& folder) {
    return copySynced(nativeFile, folder + u'/' + QFileInfo(nativeFile).fileName(),
                      PrivateFolders::kFileMode);
}

Result RecoveredFiles::putBack(const QString& copy, const QString& original) {
    // Named as our temporary copies are, so that one an interruption leaves is cleared.
    const QFileInfo info(original);
    // The random number is padded to eight hex digits: 0x2f for "data" gives ".data.0000002f.tmp".
    // Staying in the original's folder keeps the rename within one file system.
    const QString beside =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() +
        QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    // The file put back keeps the mode it has (one the user chose, say); the copies have
    // their own.
    struct stat found {};
    const bool exists = ::stat(QFile::encodeName(original).constData(), &found) == 0;
    const mode_t mode = exists ? found.st_mode & 07777 : PrivateFolders::kFileMode;
    // The copy is complete, with its final mode, before the rename swaps it in, so an interruption
    // leaves either the old file or the new one under the original name.
    if (Result copied = copySynced(copy, beside, mode); !copied) return copied;
    if (::rename(QFile::encodeName(beside).constData(), QFile::encodeName(original).constData()) !=
        0) {
        return copyFailure(copy, original, SystemError::describe(errno));
    }
    synced(QFileInfo(original).absolutePath());
    return Result::success();
}

}  // namespace corvilo::platform
