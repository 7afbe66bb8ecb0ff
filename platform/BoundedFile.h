#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvilo::platform {

// Reads a whole file that someone else may have put in place, without trusting it: only a
// regular file (never a device such as /dev/zero, a FIFO or a socket, which could give
// bytes without end or block for good), and only up to a size limit.
class BoundedFile {
public:
    // The file's bytes; nothing when it is missing, unreadable, not a regular file or
    // larger than `limitBytes`.
    static std::optional<QByteArray> read(const QString& nativePath, qint64 limitBytes);
};

}  // namespace corvilo::platform
