#pragma once

#include <QString>

namespace platform {

// Maps the fixed Windows-style locations the programs use onto this file system.
//
// A drive letter maps to a folder: "C:" is $CORVILO_PREFIX/drive_c, and CORVILO_PREFIX
// defaults to $XDG_DATA_HOME/corvilo (~/.local/share/corvilo). "\" separates components.
// A text that does not start with a drive letter starts with a native folder (the program
// folder, as "/opt/corvilo\ReadMe.txt"): that first piece is kept as it is.
//
// Each further component is looked up without regard to letter case: an exact spelling
// wins, then the first other-case spelling in name order; a component that does not exist
// keeps the spelling given. A last component ending in ".exe" that does not exist resolves
// to the same name without ".exe", since our executables have no suffix.
class WindowsPath {
public:
    // The folder that stands for the drives: $CORVILO_PREFIX, or $XDG_DATA_HOME/corvilo,
    // or ~/.local/share/corvilo.
    static QString prefix();

    // The folder that stands for the drive a path starts with ("C:\x" -> prefix/drive_c),
    // or an empty text when the path does not start with a drive letter. A drive's root
    // folder always exists on Windows; callers that create things create this one first.
    static QString driveFolder(const QString& windowsPath);

    // The native path for a Windows-style path. Never fails: missing components simply
    // keep their spelling.
    static QString toNative(const QString& windowsPath);
};

}  // namespace platform
