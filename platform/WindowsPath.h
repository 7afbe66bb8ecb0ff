#pragma once

#include <QString>

#include "Result.h"

namespace corvilo::platform {

// Maps the fixed Windows-style locations the programs use onto this file system.
//
// A drive letter maps to a folder: "C:" is $CORVILO_PREFIX/drive_c, and CORVILO_PREFIX
// defaults to $XDG_DATA_HOME/corvilo (~/.local/share/corvilo). "\" separates components.
// A text that does not start with a drive letter is a native path (the program folder
// joined with a file name, as "/opt/corvilo/ReadMe.txt"): it is kept as it stands, bytes
// and backslashes included ("pf\x" is a folder name here), and only its last component is
// looked up as a Windows name.
//
// Each component of a drive path, and the last one of a native path, is looked up without
// regard to letter case: an exact spelling wins, then the first other-case spelling in name
// order; a component that does not exist keeps the spelling given. A last component ending
// in ".exe" that does not exist resolves to the same name without ".exe", since our
// executables have no suffix.
class WindowsPath {
public:
    // The folder that stands for the drives: $CORVILO_PREFIX, or $XDG_DATA_HOME/corvilo,
    // or ~/.local/share/corvilo.
    static QString prefix();

    // Whether prefix() names the folder the environment means: the variable it comes from
    // holds bytes that survive the round trip through a text (QFile::decodeName and
    // encodeName), and the home folder is known when it is needed. A failure says which.
    static Result checkPrefix();

    // True for a text that starts with a drive letter ("C:\x", "c:").
    static bool isDrivePath(const QString& path);

    // `name` inside `folder`, the separator always inserted: "\" after a drive path, "/"
    // after a native folder (a root folder's "/" gives "//name", which is the same file).
    static QString inFolder(const QString& folder, const QString& name);

    // The folder that stands for the drive a path starts with ("C:\x" -> prefix/drive_c),
    // or an empty text when the path does not start with a drive letter. A drive's root
    // folder always exists on Windows; callers that create things create this one first.
    static QString driveFolder(const QString& windowsPath);

    // The native path for a Windows-style path. Never fails: missing components simply
    // keep their spelling.
    static QString toNative(const QString& windowsPath);
};

}  // namespace corvilo::platform
