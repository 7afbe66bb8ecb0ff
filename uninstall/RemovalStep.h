#pragma once

#include <QString>

namespace corvilo {

// One operation of the removal: delete a named file or remove a named (empty) folder.
// Targets are Windows-style paths, resolved by the platform layer.
struct RemovalStep {
    enum class Action { DeleteFile, RemoveFolder };

    Action action = Action::DeleteFile;
    QString target;

    bool operator==(const RemovalStep&) const = default;
};

}  // namespace corvilo
