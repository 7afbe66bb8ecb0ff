#include "StandardErrorCapture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvilo::platform {

namespace {

// A descriptor closed on scope exit.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QByteArray readBack(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= 0) return {};
    // A file of 10000 bytes gives its first 4096.
    QByteArray text(std::min<qsizetype>(status.st_size, StandardErrorCapture::kLimit),
                    Qt::Uninitialized);
    // Descriptor 2 shares this file's offset, which the writes have moved on, so the read names
    // offset 0 itself.
    const ssize_t read = ::pread(fd, text.data(), static_cast<size_t>(text.size()), 0);
    text.truncate(read > 0 ? read : 0);
    return text;
}

// Sends descriptor `fd` (1 or 2, with its stdio stream) to `target` while it lives, then
// back to where it went before.
class Redirection {
public:
    Redirection(int fd, std::FILE* stream, int target)
        : fd_(fd), stream_(stream), saved_(::fcntl(fd, F_DUPFD_CLOEXEC, 3)) {
        // Whatever stdio still holds belongs to the terminal, not to the capture.
        std::fflush(stream_);
        active_ = target >= 0 && saved_.get() >= 0 && ::dup2(target, fd_) >= 0;
    }
    ~Redirection() {
        if (!active_) return;
        // What the library left in stdio's buffer was written during the capture.
        std::fflush(stream_);
        (void)::dup2(saved_.get(), fd_);
    }
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;
    bool active() const { return active_; }

private:
    int fd_;
    std::FILE* stream_;
    Descriptor saved_;
    bool active_ = false;
};

QByteArray captureStandardError(const std::function<void()>& work) {
    const Descriptor memory(::memfd_create("corvilo-stderr", MFD_CLOEXEC));
    bool captured = false;
    {
        // A library that prints its faults prints some of them to standard output, which
        // is the program's own report: both go to the capture.
        const Redirection error(STDERR_FILENO, stderr, memory.get());
        const Redirection output(STDOUT_FILENO, stdout, memory.get());
        captured = error.active();
        work();
    }
    return captured ? readBack(memory.get()) : QByteArray();
}

}  // namespace

StandardErrorCapture::Runner& StandardErrorCapture::seam() {
    static Runner runner(captureStandardError);
    return runner;
}

}  // namespace corvilo::platform
