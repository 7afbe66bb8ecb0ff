#include "PositionText.h"

#include "RecordCursor.h"

namespace corvilo::mainModule {

std::optional<QString> positionText(const corvilo::data::RecordCursor& cursor) {
    const auto position = cursor.bookmark();
    if (!position) return std::nullopt;
    return QStringLiteral("資料: ") + QString::number(*position).trimmed() +
           QStringLiteral(" of ") + QString::number(cursor.recordCount()).trimmed();
}

}  // namespace corvilo::mainModule
