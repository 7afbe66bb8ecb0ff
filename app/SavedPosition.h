#pragma once

#include <cstdint>

#include "ProgramState.h"
#include "RecordCursor.h"

namespace corvilo::SavedPosition {

// What SavedBookmark holds when the cursor has no current row.
enum class WithoutRow { Keep, Clear };

// SavedBookmark becomes the position the cursor stands on. A position still being counted
// is not read (that would hold the window until it is counted): the row is remembered
// instead, and its position taken when the cursor announces it.
void remember(ProgramState& state, const data::RecordCursor& cursor,
              WithoutRow withoutRow = WithoutRow::Keep);
// The cursor counted a row's position (RecordCursor::positionCounted).
void counted(ProgramState& state, data::RowId rowid, std::int64_t position);
// Before SavedBookmark is used: a position it still waits for is counted now.
void settle(ProgramState& state, const data::RecordCursor& cursor);

}  // namespace corvilo::SavedPosition
