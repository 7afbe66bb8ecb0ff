#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

#include "Result.h"

namespace corvilo::exchange {

// Whether `path` is a regular file that an import may read: a failure, in the program's
// words, for a missing file, a folder, and anything else that is not a regular file (a
// FIFO would block the read for ever, /dev/zero give bytes without end).
platform::Result checkImportFile(const QString& path);

// Reads a file a chunk at a time, reporting progress in bytes. `take` returns false to stop,
// `onProgress` false to cancel (then `*cancelled` is set). A failure says, in the
// program's words, why the file could not be read.
platform::Result readFileChunks(const QString& path,
                                const std::function<bool(QByteArrayView)>& take,
                                const std::function<bool(qint64, qint64)>& onProgress,
                                bool* cancelled = nullptr);

}  // namespace corvilo::exchange
