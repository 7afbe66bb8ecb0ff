/*
 * Checks that a path names a regular file and feeds its bytes to a callback through one reused
 * buffer. readFileChunks() makes that check itself before opening the file. A stop by either
 * callback still returns success, so a caller tells a cancel by `cancelled` alone.
 */
#include "FileChunks.h"

#include <QFile>
#include <QFileInfo>

namespace corvilo::exchange {

platform::Result checkImportFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return platform::Result::failure(QStringLiteral("找不到檔案「%1」").arg(path));
    if (info.isDir())
        return platform::Result::failure(QStringLiteral("「%1」是資料夾,不是檔案").arg(path));
    if (!info.isFile()) {
        return platform::Result::failure(
            QStringLiteral("「%1」不是一般檔案(是裝置、FIFO 或 socket),無法匯入;"
                           "從管線匯入請用 - 當檔名")
                .arg(path));
    }
    return platform::Result::success();
}

platform::Result readFileChunks(const QString& path,
                                const std::function<bool(QByteArrayView)>& take,
                                const std::function<bool(qint64, qint64)>& onProgress,
                                bool* cancelled) {
    // 1 MiB: a file of 2,500,000 bytes typically comes as two chunks of 1,048,576 and one of
    // 402,848.
    constexpr qint64 kChunk = 1 << 20;
    if (platform::Result readable = checkImportFile(path); !readable) return readable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return platform::Result::failure(
            QStringLiteral("無法開啟檔案「%1」:%2").arg(path, file.errorString()));
    }
    const qint64 total = file.size();
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = file.read(chunk.data(), kChunk);
        if (got < 0) {
            return platform::Result::failure(
                QStringLiteral("讀取檔案「%1」時發生錯誤:%2").arg(path, file.errorString()));
        }
        if (got == 0) break;
        done += got;
        // The view points into the buffer that the next read overwrites, so `take` must copy what
        // it keeps. When it stops, this chunk's progress is not reported.
        if (!take(QByteArrayView(chunk.constData(), got))) break;
        if (onProgress && !onProgress(done, total)) {
            // Only ever set to true here; the caller must start it as false.
            if (cancelled) *cancelled = true;
            break;
        }
    }
    return platform::Result::success();
}

}  // namespace corvilo::exchange
