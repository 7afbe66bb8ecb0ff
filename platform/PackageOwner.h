#pragma once

#include <QString>
#include <optional>

namespace corvilo::platform {

// Whether a file belongs to an installed Debian package, as dpkg records it: the package
// manager installed it and removes it, so a program of ours must leave it alone.
class PackageOwner {
public:
    // The package that holds the file at `path` (an absolute native path), or nothing for
    // a file no package lists, and where dpkg is not installed.
    static std::optional<QString> packageOf(const QString& path);

    // The dpkg database to ask instead of the system's (/var/lib/dpkg), for tests that
    // build one of their own; an empty folder restores the system's.
    static void setDatabaseFolder(const QString& folder);
};

}  // namespace corvilo::platform
