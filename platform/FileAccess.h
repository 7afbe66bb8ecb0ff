#pragma once

#include <QString>

namespace corvilo::platform {

// What this process may do with a file now, asked without opening it: closing a
// descriptor of a database drops the locks SQLite holds on it, so no probe may open one.
class FileAccess {
public:
    // False when a write would be refused: no write permission, or (for anyone, root
    // included) the immutable attribute, or a read-only mount.
    static bool canWrite(const QString& nativePath);
};

}  // namespace corvilo::platform
