/*
 * Turns an SQLite result code into a sentence for the user. The system error number is consulted
 * only for failures to open or access the file, and a number not listed there gets the general
 * wording.
 */
#include "SqliteFailure.h"

#include <sqlite3.h>

#include <cerrno>

namespace corvilo::data {

QString sqliteFailureReason(int code, int systemErrno) {
    // The low byte is the primary code, so extended codes share their family's message:
    // SQLITE_IOERR_READ, 266, becomes 10, SQLITE_IOERR.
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
            return QStringLiteral("讀寫檔案時發生錯誤。");
        case SQLITE_READONLY:
            // This compares the whole code, since the mask above drops the detail. It matches only
            // when the caller passes an extended code, as lastError does.
            if (code == SQLITE_READONLY_ROLLBACK) {
                return QStringLiteral(
                    "檔案旁有上次未完成存檔留下的日誌檔(-journal),但檔案不能寫入,所以無法復原。");
            }
            return QStringLiteral("這個檔案不能寫入(唯讀或沒有權限)。");
        case SQLITE_FULL:
            return QStringLiteral("磁碟空間不足,或檔案不能再變大。");
        case SQLITE_CONSTRAINT:
            return QStringLiteral("資料不符合資料檔的限制(例如超過欄位的長度上限)。");
        case SQLITE_NOMEM:
            return QStringLiteral("記憶體不足。");
        case SQLITE_TOOBIG:
            return QStringLiteral("資料太大。");
        default:
            // Never SQLite's own English text ("SQL logic error", "not an error"): it tells
            // the user nothing. The code is for whoever reads the report.
            return QStringLiteral("資料庫發生錯誤(SQLite 代碼 %1)。").arg(code);
    }
}

}  // namespace corvilo::data
