#pragma once

#include <QString>
#include <optional>

namespace corvilo::data {
class RecordCursor;
}

namespace corvilo::mainModule {

// The status line for where the cursor stands: "資料: " + position + " of " + count, the
// numbers in decimal without blanks. None when the cursor has no current row, in which case
// the status line keeps what it showed; "…" for a position still being counted, which
// positionCounted() announces.
std::optional<QString> positionText(const corvilo::data::RecordCursor& cursor);

}  // namespace corvilo::mainModule
