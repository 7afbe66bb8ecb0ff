#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace corvilo::platform {

namespace {

int openForLock(const QString& nativePath) {
    if (nativePath.isEmpty()) return -1;
    const QByteArray name = QFile::encodeName(nativePath);
    int fd = -1;
    do {
        // O_NONBLOCK: a FIFO in a file's place must not stop the program here.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileLock::FileLock(const QString& nativePath) : fd_(openForLock(nativePath)) {
    if (fd_ < 0) return;
    // Shared, so that any number of holders can mark the same file; a non-blocking try,
    // since the only exclusive lock is the short probe of isLocked().
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) release();
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the last descriptor of the open description drops the lock
    fd_ = -1;
}

// flock locks belong to open file descriptions, so an exclusive try on a description of
// our own conflicts with every FileLock, in this process as in any other; it needs no
// permission beyond opening the file, which also holds for root.
//
// Closing the probe's descriptor drops the POSIX (fcntl) locks this process holds on the
// file, as SQLite's; do not probe a database this process has open.
bool FileLock::isLocked(const QString& nativePath) {
    const int fd = openForLock(nativePath);
    if (fd < 0) return false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool locked = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

}  // namespace corvilo::platform
