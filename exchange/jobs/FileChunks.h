#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

#include "Result.h"

namespace corvilo::exchange {

// Reads a file a chunk at a time, reporting progress in bytes. `take` returns false to stop,
// `onProgress` false to cancel (then `*cancelled` is set). A failure says, in the
// program's words, why the file could not be read.
platform::Result readFileChunks(const QString& path,
                                const std::function<bool(QByteArrayView)>& take,
                                const std::function<bool(qint64, qint64)>& onProgress,
                                bool* cancelled = nullptr);

}  // namespace corvilo::exchange
