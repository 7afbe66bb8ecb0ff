#pragma once

#include <QString>
#include <vector>

#include "RemovalStep.h"

namespace corvilo {

// What CorviloRemove removes, in the order it removes it: the data file before its
// folder, both folders before the program files. The uninstaller's own executable is not
// on the list.
class RemovalList {
public:
    // The six steps for a program folder as the platform reports it. The separator is
    // always inserted after the folder, also after a root folder that ends in one; the
    // folder is a native path, so it is "/" (see WindowsPath::inFolder).
    static std::vector<RemovalStep> forProgramFolder(const QString& programFolder);
    // Where a package installed the program files, only what is the user's: the data file
    // and its two folders. The package manager removes the rest.
    static std::vector<RemovalStep> forPackagedProgram();
    // What CorviloExchange keeps of the user's outside the data file: its settings file,
    // and that file's folder once empty.
    static std::vector<RemovalStep> exchangeLeftovers();
    // The whole removal: the passwords of CorviloExchange's sync accounts first, where its
    // settings name any (the one step no look ahead can vouch for, so that a keyring that
    // cannot be reached stops the removal before anything is gone), then the data file and
    // the program files (only the data file's where a package installed the program), then
    // CorviloExchange's settings.
    static std::vector<RemovalStep> forRemoval(const QString& programFolder, bool packaged);
};

}  // namespace corvilo
