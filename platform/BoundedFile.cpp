#include "BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace corvilo::platform {

std::optional<QByteArray> BoundedFile::read(const QString& nativePath, qint64 limitBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd =
        ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> contents;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limitBytes) {
        // The size may change while it is read: never read more than the limit allows.
        QByteArray bytes(static_cast<qsizetype>(limitBytes + 1), Qt::Uninitialized);
        qsizetype total = 0;
        for (;;) {
            const ssize_t got =
                ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got == 0) contents = bytes.left(total);
                break;
            }
            total += got;
            if (total > limitBytes) break;
        }
    }
    ::close(fd);
    return contents;
}

}  // namespace corvilo::platform
