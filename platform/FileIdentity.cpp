/*
 * Reads a path's device and inode with stat.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

#include <QFile>

namespace corvilo::platform {

std::optional<FileIdentity> FileIdentity::of(const QString& nativePath) {
    struct stat info {};
    // Follows symbolic links: a link gives its target's identity, a dangling one nothing.
    if (::stat(QFile::encodeName(nativePath).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace corvilo::platform
