#pragma once

#include <QString>
#include <QStringList>

#include "Result.h"

namespace corvilo::platform {

// File operations with the semantics the programs rely on from Windows. Every path is a
// Windows-style drive path or a native path, resolved through WindowsPath. Failures carry
// a message naming the native path and the reason, in the program's own words.
class FileSystem {
public:
    // True for an existing ordinary file. A directory, a dot-file (hidden) or an empty
    // name count as absent.
    static bool fileExists(const QString& path);

    // Creates one folder, its owner's alone (0700); fails when it exists already or its
    // parent is missing.
    static Result createFolder(const QString& path);

    // Copies a file, replacing an existing destination. The copy is written beside the
    // destination and renamed into place, so a failed copy leaves no partial file. A new
    // file is its owner's alone (0600); a replaced one keeps the destination's mode.
    static Result copyFile(const QString& source, const QString& destination);

    // Deletes one file; fails when it is missing, read-only (no write permission for its
    // owner) or in use (another open description holds a FileLock on it).
    static Result deleteFile(const QString& path);

    // Removes one folder; fails unless it exists and is empty.
    static Result removeFolder(const QString& path);
    // Whether `path` is an existing folder with nothing in it, hidden entries counted.
    static bool isEmptyFolder(const QString& path);

    // Whether deleteFile(path) would succeed now, asked without changing anything: the file
    // exists, may be written and is not in use, and its folder lets it go (writable, not
    // immutable or append-only). The failure names the file and what is in the way.
    static Result checkDeleteFile(const QString& path);

    // Whether removeFolder(path) would succeed once the entries `goingFirst` (native
    // paths) are gone: the folder exists, holds nothing else (stale copies of a file named
    // `copiesOf` aside, see removeStaleCopies) and it and its parent let it go.
    static Result checkRemoveFolder(const QString& path, const QStringList& goingFirst,
                                    const QString& copiesOf);

    // A name that is a symbolic link to nothing (its target on a drive not mounted, say)
    // names a file that cannot be reached, not a missing one: fails naming the link and
    // its target. Succeeds for any other name, present or absent.
    static Result checkNotDangling(const QString& path);

    // Deletes what interrupted copies into `folder` left behind: regular files named as
    // copyFile names its hidden temporary copies of a file called `fileName`, which no
    // running copy holds. Nothing else is touched; a failure to delete one is ignored.
    static void removeStaleCopies(const QString& folder, const QString& fileName);

    // True for a name `folder`/`entry` that removeStaleCopies would delete.
    static bool isStaleCopy(const QString& nativeFolder, const QString& entry,
                            const QString& fileName);
};

}  // namespace corvilo::platform
