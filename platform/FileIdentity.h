#pragma once

#include <QString>
#include <optional>

namespace corvilo::platform {

// Which file a path names at a moment: its device and inode. A program that keeps a file
// open compares identities to notice that the path was deleted or replaced under it,
// since writes through the old descriptor would go to a file nobody will ever open again.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;

    // The identity of the file a path names now; nothing when there is none.
    static std::optional<FileIdentity> of(const QString& nativePath);

    bool operator==(const FileIdentity&) const = default;
};

}  // namespace corvilo::platform
