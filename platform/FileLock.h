#pragma once

#include <QString>

namespace corvilo::platform {

// Marks a file as "in use" for as long as the object lives: a shared advisory lock
// (flock) on a descriptor of its own. FileSystem::deleteFile refuses a file that anyone
// holds this way, as Windows refuses to delete an open file.
//
// Closing any descriptor of a file drops the POSIX locks SQLite holds on it, so a lock on
// a database must be released only after SQLite has closed the file.
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(const QString& nativePath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    bool isHeld() const { return fd_ >= 0; }
    void release();

    // True when some open description holds a FileLock on the file.
    static bool isLocked(const QString& nativePath);

private:
    int fd_ = -1;
};

}  // namespace corvilo::platform
