#include "FileAccess.h"

#include <unistd.h>

#include <QFile>

namespace corvilo::platform {

bool FileAccess::canWrite(const QString& nativePath) {
    // access() asks the same permission check a write-open makes, immutable flag included.
    return ::access(QFile::encodeName(nativePath).constData(), W_OK) == 0;
}

}  // namespace corvilo::platform
