#include "FileSystem.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>

#include "FileLock.h"
#include "PrivateFolders.h"
#include "SystemError.h"
#include "WindowsPath.h"

namespace corvilo::platform {

namespace {

// The state of one name on disk: its stat data, or the errno that stat gave.
struct Entry {
    struct stat info {};
    int error = 0;

    bool exists() const { return error == 0; }
    bool isFile() const { return exists() && S_ISREG(info.st_mode); }
    bool isFolder() const { return exists() && S_ISDIR(info.st_mode); }
    bool isReadOnly() const { return (info.st_mode & S_IWUSR) == 0; }
};

QByteArray encoded(const QString& nativePath) {
    return QFile::encodeName(nativePath);
}

// The state of a name; with `follow` false a symbolic link is the entry itself.
Entry entryOf(const QString& nativePath, bool follow = true) {
    Entry entry;
    const QByteArray name = encoded(nativePath);
    if (nativePath.isEmpty()) {
        entry.error = ENOENT;
    } else if ((follow ? ::stat(name.constData(), &entry.info)
                       : ::lstat(name.constData(), &entry.info)) != 0) {
        entry.error = errno;
    }
    return entry;
}

Entry linkEntryOf(const QString& nativePath) {
    return entryOf(nativePath, false);
}

// The immutable and append-only attributes forbid deleting, for root too; read through
// the file's own descriptor, so a file system without attributes reports none.
bool isFrozen(const QString& nativePath) {
    const int fd =
        ::open(encoded(nativePath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Why the folder holding `nativePath` does not let it be deleted, or an empty text.
QString reasonFolderKeepsEntry(const QString& nativePath) {
    const QString folder = QFileInfo(nativePath).absolutePath();
    if (::access(encoded(folder).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("所在的資料夾 %1 不能寫入(%2)")
            .arg(folder, SystemError::describe(errno));
    }
    if (isFrozen(folder)) {
        return QStringLiteral("所在的資料夾 %1 設有不可變更(immutable 或 append-only)屬性。")
            .arg(folder);
    }
    return QString();
}

// On Windows a drive's root folder is always there; here it is a folder we may have to make,
// with the data home above it, and like every folder of ours only its owner may enter it.
void ensureDriveFolder(const QString& windowsPath) {
    const QString drive = WindowsPath::driveFolder(windowsPath);
    if (!drive.isEmpty()) PrivateFolders::make(drive);
}

QString fileName(const QString& nativePath) {
    return QFileInfo(nativePath).fileName();
}

// The reason an existing file cannot be deleted or replaced, or an empty text. A
// destination of a copy is named as such.
enum class Role { File, Destination };

QString reasonFileIsKept(const QString& nativePath, const Entry& entry, Role role) {
    const bool file = role == Role::File;
    if (entry.isFolder()) {
        return file ? QStringLiteral("這是資料夾,不是檔案。") : QStringLiteral("目的地是資料夾。");
    }
    if (!entry.isFile()) {
        return file ? QStringLiteral("這不是一般的檔案。")
                    : QStringLiteral("目的地不是一般的檔案。");
    }
    if (entry.isReadOnly()) {
        return file ? QStringLiteral("檔案是唯讀的。") : QStringLiteral("目的地檔案是唯讀的。");
    }
    // Windows refuses to replace or delete an open file; replacing the data file under a
    // running phone book would send its later saves to an unlinked copy.
    if (FileLock::isLocked(nativePath)) {
        return file ? QStringLiteral("檔案正在使用中。") : QStringLiteral("目的地檔案正在使用中。");
    }
    return QString();
}

Result copyFailure(const QString& source, const QString& destination, const QString& reason) {
    return Result::failure(
        QStringLiteral("無法複製檔案 %1 到 %2:%3").arg(source, destination, reason));
}

// A descriptor that closes itself; close() reports the error a late write may give.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int close() {
        if (fd_ < 0) return 0;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int openRetrying(const QByteArray& name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all of `size` bytes; returns 0 or the errno.
int writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

// Copies the whole contents of one descriptor to another; returns 0 or the errno.
int copyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (const int error = writeAll(to, buffer, got)) return error;
    }
}

// A new, empty file beside `destination`, named so that it is hidden meanwhile, and its
// owner's alone (0600) whatever the umask; an existing destination gives it its own mode
// once it is written (a mode the user chose is kept).
struct TemporaryFile {
    QString path;
    int fd = -1;
    int error = 0;
};

// ".<name>.<8 hexadecimal digits>.tmp": the one pattern of our temporary copies.
QRegularExpression temporaryPattern(const QString& fileName) {
    return QRegularExpression(
        QStringLiteral("^\\.%1\\.[0-9a-f]{8}\\.tmp$").arg(QRegularExpression::escape(fileName)));
}

// The copy holds an exclusive flock on its temporary file while it writes, so that a
// cleaner can tell a live copy from debris without guessing from its age.
TemporaryFile createTemporaryBeside(const QString& destination) {
    const QFileInfo info(destination);
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary.path = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QChar(u'0'));
        temporary.fd =
            openRetrying(encoded(temporary.path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         PrivateFolders::kFileMode);
        if (temporary.fd >= 0) {
            ::flock(temporary.fd, LOCK_EX | LOCK_NB);
            return temporary;
        }
        if (errno != EEXIST) break;
    }
    temporary.error = errno;
    return temporary;
}

// The data reaches the disk before the rename makes it the destination.
int writeAndPublish(int source, TemporaryFile& temporary, const QString& destination,
                    const Entry& existing) {
    Descriptor out(temporary.fd);
    temporary.fd = -1;
    if (const int error = copyContents(source, out.fd())) return error;
    const mode_t mode =
        existing.exists() ? existing.info.st_mode & 0777 : PrivateFolders::kFileMode;
    if (::fchmod(out.fd(), mode) != 0) return errno;
    if (::fsync(out.fd()) != 0) return errno;
    if (const int error = out.close()) return error;
    if (::rename(encoded(temporary.path).constData(), encoded(destination).constData()) != 0) {
        return errno;
    }
    const Descriptor folder(openRetrying(encoded(QFileInfo(destination).absolutePath()),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen()) ::fsync(folder.fd());  // the rename itself; best effort
    return 0;
}

// Why a copy from `sourceEntry` to `destination` cannot start, or an empty text.
QString reasonCopyCannotStart(const Entry& sourceEntry, const QString& destination,
                              const Entry& destinationEntry) {
    if (sourceEntry.error == ENOENT) return QStringLiteral("來源檔案不存在。");
    if (!sourceEntry.exists()) return SystemError::describe(sourceEntry.error);
    if (!sourceEntry.isFile()) return QStringLiteral("來源不是一般的檔案。");
    if (!entryOf(QFileInfo(destination).absolutePath()).isFolder()) {
        return QStringLiteral("目的地的資料夾不存在。");
    }
    if (!destinationEntry.exists()) {
        // A link to nothing is not a free name: replacing it would hide where the file is.
        if (linkEntryOf(destination).exists())
            return QStringLiteral("目的地是連結,而連結的目標不存在。");
        return QString();
    }
    return reasonFileIsKept(destination, destinationEntry, Role::Destination);
}

}  // namespace

bool FileSystem::fileExists(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    const QString name = fileName(native);
    if (name.isEmpty() || name.startsWith(u'.')) return false;  // a dot-file is hidden
    return entryOf(native).isFile();
}

Result FileSystem::createFolder(const QString& path) {
    ensureDriveFolder(path);
    const QString native = WindowsPath::toNative(path);
    const int error = native.isEmpty() ? ENOENT : PrivateFolders::makeOne(native);
    if (error == 0) return Result::success();
    QString reason;
    if (error == EEXIST) {
        reason = QStringLiteral("已經有同名的資料夾或檔案。");
    } else if (error == ENOENT) {
        reason = QStringLiteral("上一層資料夾不存在。");
    } else {
        reason = SystemError::describe(error);
    }
    return Result::failure(QStringLiteral("無法建立資料夾 %1:%2").arg(native, reason));
}

Result FileSystem::copyFile(const QString& source, const QString& destination) {
    ensureDriveFolder(destination);
    const QString nativeSource = WindowsPath::toNative(source);
    const QString nativeDestination = WindowsPath::toNative(destination);
    const Entry sourceEntry = entryOf(nativeSource);
    const Entry destinationEntry = entryOf(nativeDestination);
    const QString refusal = reasonCopyCannotStart(sourceEntry, nativeDestination, destinationEntry);
    if (!refusal.isEmpty()) return copyFailure(nativeSource, nativeDestination, refusal);

    const Descriptor in(openRetrying(encoded(nativeSource), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return copyFailure(nativeSource, nativeDestination,
                           QStringLiteral("無法讀取來源檔案:") + SystemError::describe(errno));
    }
    TemporaryFile temporary = createTemporaryBeside(nativeDestination);
    if (temporary.fd < 0) {
        return copyFailure(
            nativeSource, nativeDestination,
            QStringLiteral("無法寫入目的地:") + SystemError::describe(temporary.error));
    }
    if (const int error =
            writeAndPublish(in.fd(), temporary, nativeDestination, destinationEntry)) {
        ::unlink(encoded(temporary.path).constData());
        return copyFailure(nativeSource, nativeDestination, SystemError::describe(error));
    }
    return Result::success();
}

namespace {

// Why deleting the file `native` would fail now, or an empty text.
QString reasonCannotDelete(const QString& native) {
    const Entry entry = entryOf(native);
    if (entry.error == ENOENT) return QStringLiteral("檔案不存在。");
    if (!entry.exists()) return SystemError::describe(entry.error);
    QString reason = reasonFileIsKept(native, entry, Role::File);
    if (reason.isEmpty() && isFrozen(native)) {
        reason = QStringLiteral("檔案設有不可變更(immutable 或 append-only)屬性。");
    }
    if (reason.isEmpty()) reason = reasonFolderKeepsEntry(native);
    return reason;
}

Result deleteRefused(const QString& native, const QString& reason) {
    return Result::failure(QStringLiteral("無法刪除檔案 %1:%2").arg(native, reason));
}

}  // namespace

Result FileSystem::deleteFile(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    QString reason = reasonCannotDelete(native);
    if (reason.isEmpty() && ::unlink(encoded(native).constData()) == 0) return Result::success();
    if (reason.isEmpty()) reason = SystemError::describe(errno);
    return deleteRefused(native, reason);
}

Result FileSystem::checkDeleteFile(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    const QString reason = reasonCannotDelete(native);
    return reason.isEmpty() ? Result::success() : deleteRefused(native, reason);
}

bool FileSystem::isEmptyFolder(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    const QFileInfo folder(native);
    if (native.isEmpty() || !folder.isDir() || folder.isSymLink()) return false;
    return QDir(native).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                QDir::System);
}

Result FileSystem::removeFolder(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    if (!native.isEmpty() && ::rmdir(encoded(native).constData()) == 0) return Result::success();
    const int error = native.isEmpty() ? ENOENT : errno;
    QString reason;
    if (error == ENOENT) {
        reason = QStringLiteral("資料夾不存在。");
    } else if (error == ENOTEMPTY || error == EEXIST) {
        reason = QStringLiteral("資料夾不是空的。");
    } else if (error == ENOTDIR) {
        reason = QStringLiteral("這不是資料夾。");
    } else {
        reason = SystemError::describe(error);
    }
    return Result::failure(QStringLiteral("無法移除資料夾 %1:%2").arg(native, reason));
}

Result FileSystem::checkRemoveFolder(const QString& path, const QStringList& goingFirst,
                                     const QString& copiesOf) {
    const QString native = WindowsPath::toNative(path);
    const Entry entry = linkEntryOf(native);
    QString reason;
    if (entry.error == ENOENT) {
        reason = QStringLiteral("資料夾不存在。");
    } else if (!entry.exists()) {
        reason = SystemError::describe(entry.error);
    } else if (!entry.isFolder()) {
        reason = QStringLiteral("這不是資料夾。");
    } else if (isFrozen(native)) {
        reason = QStringLiteral("資料夾設有不可變更(immutable 或 append-only)屬性。");
    } else {
        QStringList staying;
        const QStringList entries = QDir(native).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : entries) {
            const QString full = QDir(native).filePath(name);
            if (goingFirst.contains(full) || isStaleCopy(native, name, copiesOf)) continue;
            staying << name;
        }
        if (!staying.isEmpty()) {
            reason = QStringLiteral("資料夾不是空的,裡面還有:%1")
                         .arg(staying.join(QStringLiteral("、")));
        } else {
            reason = reasonFolderKeepsEntry(native);
        }
    }
    if (reason.isEmpty()) return Result::success();
    return Result::failure(QStringLiteral("無法移除資料夾 %1:%2").arg(native, reason));
}

Result FileSystem::checkNotDangling(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    if (entryOf(native).exists() || !linkEntryOf(native).exists()) return Result::success();
    const QString target = QFile::symLinkTarget(native);
    return Result::failure(
        QStringLiteral("%1 是一個連結,指向 %2,但那裡沒有檔案(也許它所在的磁碟沒有掛載)。")
            .arg(native, target.isEmpty() ? QStringLiteral("(無法讀取)") : target));
}

bool FileSystem::isStaleCopy(const QString& nativeFolder, const QString& entry,
                             const QString& fileName) {
    if (!temporaryPattern(fileName).match(entry).hasMatch()) return false;
    const QString full = QDir(nativeFolder).filePath(entry);
    return linkEntryOf(full).isFile() && !FileLock::isLocked(full);
}

void FileSystem::removeStaleCopies(const QString& folder, const QString& fileName) {
    const QString native = WindowsPath::toNative(folder);
    const QStringList entries =
        QDir(native).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (isStaleCopy(native, entry, fileName)) {
            ::unlink(encoded(QDir(native).filePath(entry)).constData());
        }
    }
}

}  // namespace corvilo::platform
