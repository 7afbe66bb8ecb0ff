#pragma once

#include <optional>

namespace corvilo {

// The ten record commands, numbered as the buttons cmdcontrol(0) to cmdcontrol(9) that run
// them.
enum class RecordCommand { First, Previous, Next, Last, Browse, Add, Delete, Edit, Save, Cancel };

inline constexpr int kRecordCommandCount = 10;

// The button index of a command.
constexpr int indexOf(RecordCommand command) {
    return static_cast<int>(command);
}

// The command of a button index; none for an index outside 0 to 9.
constexpr std::optional<RecordCommand> recordCommandAt(int index) {
    if (index < 0 || index >= kRecordCommandCount) return std::nullopt;
    return static_cast<RecordCommand>(index);
}

}  // namespace corvilo
