/*
 * Turns an SQLite result code into a message for the user, consulting the system errno only to
 * tell apart the reasons a file could not be opened.
 */
#include "SqliteFailure.h"

#include <sqlite3.h>

#include <cerrno>

namespace corvilo::data {

QString sqliteFailureReason(int code, int systemErrno) {
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ, 266, becomes 10,
    // which is SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return QStringLiteral("這個檔案不是有效的資料庫。");
        case SQLITE_CORRUPT:
            return QStringLiteral("資料庫已損毀。");
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            if (systemErrno == EACCES || systemErrno == EPERM)
                return QStringLiteral("沒有讀取這個檔案的權限。");
            if (systemErrno == EISDIR) return QStringLiteral("這是一個資料夾,不是檔案。");
            if (systemErrno == ENOENT) return QStringLiteral("檔案不存在。");
            return QStringLiteral("無法開啟這個檔案。");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("檔案正被其他程式使用中。");
        case SQLITE_IOERR:
            return QStringLiteral("讀取檔案時發生錯誤。");
        default:
            return QString::fromUtf8(sqlite3_errstr(code));
    }
}

}  // namespace corvilo::data
