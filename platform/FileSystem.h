#pragma once

#include <QString>

#include "Result.h"

namespace platform {

// File operations with the semantics the programs rely on from Windows. Every path is a
// Windows-style path resolved through WindowsPath. Failures carry a message naming the
// path and the reason, in the program's own words.
class FileSystem {
public:
    // True for an existing ordinary file. A directory, a dot-file (hidden) or an empty
    // name count as absent.
    static bool fileExists(const QString& path);

    // Creates one folder; fails when it exists already or its parent is missing.
    static Result createFolder(const QString& path);

    // Copies a file, replacing an existing destination. The copy is written beside the
    // destination and renamed into place, so a failed copy leaves no partial file.
    static Result copyFile(const QString& source, const QString& destination);

    // Deletes one file; fails when it is missing, read-only (no write permission for its
    // owner) or in use (another open description holds a FileLock on it).
    static Result deleteFile(const QString& path);

    // Removes one folder; fails unless it exists and is empty.
    static Result removeFolder(const QString& path);
};

}  // namespace platform
