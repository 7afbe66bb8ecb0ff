/*
 * Formats the counters of one sync as a single Chinese line, with the problems given only as a
 * number.
 */
#include "SyncSummary.h"

namespace corvilo::sync {

QString SyncSummary::line() const {
    return QStringLiteral(
               "已上傳 %1、已下載 %2、本機刪除 %3、伺服器刪除 %4、衝突 %5、配對 %6、問題 %7")
        .arg(sent)
        .arg(received)
        .arg(deletedHere)
        .arg(deletedThere)
        .arg(conflicts)
        .arg(linked)
        .arg(problems.size());
}

}  // namespace corvilo::sync
