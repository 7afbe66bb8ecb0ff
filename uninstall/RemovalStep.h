#pragma once

#include <QString>

namespace corvilo {

// One operation of the removal: delete a named file or remove a named (empty) folder.
// Targets are Windows-style paths, resolved by the platform layer, or native paths. What
// CorviloExchange may have left is removed where it is there: a file if present, a folder
// if empty, and its passwords in the desktop's keyring (no target).
struct RemovalStep {
    enum class Action {
        DeleteFile,
        RemoveFolder,
        DeleteFileIfPresent,
        RemoveFolderIfEmpty,
        ForgetPasswords
    };

    Action action = Action::DeleteFile;
    QString target;

    bool operator==(const RemovalStep&) const = default;
};

}  // namespace corvilo
