#include "PositionText.h"

#include "RecordCursor.h"

namespace corvilo::mainModule {

std::optional<QString> positionText(const corvilo::data::RecordCursor& cursor) {
    const QString count = QString::number(cursor.recordCount()).trimmed();
    // Never a number that is not the row's: the line waits for one being counted.
    if (cursor.countingPosition() && !cursor.isAddingNew())
        return QStringLiteral("資料: … of ") + count;
    const auto position = cursor.knownBookmark();
    if (!position) return std::nullopt;
    return QStringLiteral("資料: ") + QString::number(*position).trimmed() +
           QStringLiteral(" of ") + count;
}

}  // namespace corvilo::mainModule
