#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace corvilo {

// The program-wide variables that carry context from one command to a later one.
struct ProgramState {
    // The remembered cursor position; empty until a command first writes it, and then
    // counting as 0 where it is subtracted from.
    std::optional<std::int64_t> SavedBookmark;
    // The row whose position SavedBookmark waits for, while the cursor counts it.
    std::optional<std::int64_t> SavedBookmarkRow;
    // The prompt chosen by the search menu; it selects the column a search compares.
    QString SearchPrompt;
};

}  // namespace corvilo
