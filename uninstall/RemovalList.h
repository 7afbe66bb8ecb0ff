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
};

}  // namespace corvilo
