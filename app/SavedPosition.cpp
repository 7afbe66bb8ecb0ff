/*
 * A position is stored at once or left pending in SavedBookmarkRow, which counted() or settle()
 * later resolves and clears.
 */
#include "SavedPosition.h"

namespace corvilo::SavedPosition {

void remember(ProgramState& state, const data::RecordCursor& cursor, WithoutRow withoutRow) {
    state.SavedBookmarkRow.reset();
    if (cursor.countingPosition() && cursor.currentRowId()) {
        state.SavedBookmarkRow = cursor.currentRowId();
        return;
    }
    const auto position = cursor.bookmark();
    // Without a row, a saved 7 stays 7 under Keep and becomes empty under Clear.
    if (position || withoutRow == WithoutRow::Clear) state.SavedBookmark = position;
}

void counted(ProgramState& state, data::RowId rowid, std::int64_t position) {
    // With nothing pending the empty optional equals no rowid, so late announcements are ignored.
    if (state.SavedBookmarkRow != rowid) return;
    state.SavedBookmark = position;
    state.SavedBookmarkRow.reset();
}

void settle(ProgramState& state, const data::RecordCursor& cursor) {
    if (!state.SavedBookmarkRow) return;
    if (const auto position = cursor.positionOf(*state.SavedBookmarkRow))
        state.SavedBookmark = position;
    state.SavedBookmarkRow.reset();
}

}  // namespace corvilo::SavedPosition
