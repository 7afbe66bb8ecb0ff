#pragma once

#include <functional>

#include "ProgramState.h"
#include "RecordCursor.h"

namespace corvilo {

// What the search needs of the main window, and nothing more: the record cursor, the
// program-wide variables, the status line and whether a record is being added or edited.
struct SearchContext {
    corvilo::data::RecordCursor& cursor;
    ProgramState& state;
    // Rewrites the main window's status line from the cursor.
    std::function<void()> showRecordPosition;
    // True while the main window holds a pending new or changed record.
    std::function<bool()> isEditState;
};

}  // namespace corvilo
