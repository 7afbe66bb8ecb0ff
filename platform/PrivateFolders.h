#pragma once

#include <QString>

namespace corvilo::platform {

// A personal phone book is its owner's alone: every folder the programs make is 0700 and
// every file they write for themselves 0600, whatever the umask, as freedesktop.org's XDG
// base directory rules ask of the data home. What exists already keeps the mode it has.
class PrivateFolders {
public:
    static constexpr unsigned kFolderMode = 0700;
    static constexpr unsigned kFileMode = 0600;

    // Makes the folder `nativePath` and every missing folder above it, each 0700; false
    // when one cannot be made. Folders that exist are left as they are.
    static bool make(const QString& nativePath);

    // Makes one folder, 0700 (mkdir's errno on failure, else 0): the parent must exist.
    static int makeOne(const QString& nativePath);

    // Gives a file of our own mode 0600; false when that fails.
    static bool restrictFile(const QString& nativePath);
};

}  // namespace corvilo::platform
