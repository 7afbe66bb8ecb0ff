#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

#include "FileLock.h"
#include "SystemError.h"
#include "WindowsPath.h"

namespace platform {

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

Entry entryOf(const QString& nativePath) {
    Entry entry;
    if (nativePath.isEmpty()) {
        entry.error = ENOENT;
    } else if (::stat(encoded(nativePath).constData(), &entry.info) != 0) {
        entry.error = errno;
    }
    return entry;
}

// On Windows a drive's root folder is always there; here it is a folder we may have to make.
void ensureDriveFolder(const QString& windowsPath) {
    const QString drive = WindowsPath::driveFolder(windowsPath);
    if (!drive.isEmpty()) QDir().mkpath(drive);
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

// A new, empty file beside `destination`, named so that it is hidden meanwhile. The mode
// follows the umask, as for any new file, unless an existing destination gives its own.
struct TemporaryFile {
    QString path;
    int fd = -1;
    int error = 0;
};

TemporaryFile createTemporaryBeside(const QString& destination) {
    const QFileInfo info(destination);
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary.path = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QChar(u'0'));
        temporary.fd =
            openRetrying(encoded(temporary.path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temporary.fd >= 0) return temporary;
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
    if (existing.exists() && ::fchmod(out.fd(), existing.info.st_mode & 0777) != 0) return errno;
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
    if (!destinationEntry.exists()) return QString();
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
    if (!native.isEmpty() && ::mkdir(encoded(native).constData(), 0777) == 0) {
        return Result::success();
    }
    const int error = native.isEmpty() ? ENOENT : errno;
    QString reason;
    if (error == EEXIST) {
        reason = QStringLiteral("已經有同名的資料夾或檔案。");
    } else if (error == ENOENT) {
        reason = QStringLiteral("上一層資料夾不存在。");
    } else {
        reason = SystemError::describe(error);
    }
    return Result::failure(QStringLiteral("無法建立資料夾 %1:%2").arg(path, reason));
}

Result FileSystem::copyFile(const QString& source, const QString& destination) {
    ensureDriveFolder(destination);
    const QString nativeSource = WindowsPath::toNative(source);
    const QString nativeDestination = WindowsPath::toNative(destination);
    const Entry sourceEntry = entryOf(nativeSource);
    const Entry destinationEntry = entryOf(nativeDestination);
    const QString refusal = reasonCopyCannotStart(sourceEntry, nativeDestination, destinationEntry);
    if (!refusal.isEmpty()) return copyFailure(source, destination, refusal);

    const Descriptor in(openRetrying(encoded(nativeSource), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        return copyFailure(source, destination,
                           QStringLiteral("無法讀取來源檔案:") + SystemError::describe(errno));
    }
    TemporaryFile temporary = createTemporaryBeside(nativeDestination);
    if (temporary.fd < 0) {
        return copyFailure(
            source, destination,
            QStringLiteral("無法寫入目的地:") + SystemError::describe(temporary.error));
    }
    if (const int error =
            writeAndPublish(in.fd(), temporary, nativeDestination, destinationEntry)) {
        ::unlink(encoded(temporary.path).constData());
        return copyFailure(source, destination, SystemError::describe(error));
    }
    return Result::success();
}

Result FileSystem::deleteFile(const QString& path) {
    const QString native = WindowsPath::toNative(path);
    const Entry entry = entryOf(native);
    QString reason;
    if (entry.error == ENOENT) {
        reason = QStringLiteral("檔案不存在。");
    } else if (!entry.exists()) {
        reason = SystemError::describe(entry.error);
    } else {
        reason = reasonFileIsKept(native, entry, Role::File);
    }
    if (reason.isEmpty() && ::unlink(encoded(native).constData()) == 0) return Result::success();
    if (reason.isEmpty()) reason = SystemError::describe(errno);
    return Result::failure(QStringLiteral("無法刪除檔案 %1:%2").arg(path, reason));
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
    return Result::failure(QStringLiteral("無法移除資料夾 %1:%2").arg(path, reason));
}

}  // namespace platform
