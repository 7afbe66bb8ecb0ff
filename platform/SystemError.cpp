/*
 * Turns an errno value into a sentence for the user, with fixed texts for common file and disk
 * errors and the system's description for the rest.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace corvilo::platform {

// The value is a parameter, so callers must save errno before another call can change it.
QString SystemError::describe(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
            return QStringLiteral("找不到檔案或資料夾。");
        case EACCES:
        case EPERM:
            return QStringLiteral("沒有足夠的存取權限。");
        case EROFS:
            return QStringLiteral("所在的磁碟是唯讀的。");
        case ENOSPC:
            return QStringLiteral("磁碟空間不足。");
        case EDQUOT:
            return QStringLiteral("超過磁碟配額。");
        case EIO:
            return QStringLiteral("讀寫磁碟時發生錯誤。");
        case ENAMETOOLONG:
            return QStringLiteral("名稱太長。");
        case ENOTDIR:
            return QStringLiteral("路徑中有一段不是資料夾。");
        case EISDIR:
            return QStringLiteral("這是資料夾,不是檔案。");
        case EEXIST:
            return QStringLiteral("已經有同名的檔案或資料夾。");
        case ENOTEMPTY:
            return QStringLiteral("資料夾不是空的。");
        case EBUSY:
            return QStringLiteral("正在使用中。");
        // The number is filled in first and the strerror text last, so a percent sign in that text
        // is not taken for a place marker.
        default:
            // A rare cause: the system's own description, in the locale's language.
            return QStringLiteral("系統錯誤 %1(%2)。")
                .arg(errorNumber)
                .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

}  // namespace corvilo::platform
