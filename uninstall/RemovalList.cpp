/*
 * Builds the fixed list of six removal steps, of which only the last three depend on the folder
 * passed in.
 */
#include "RemovalList.h"

#include "WindowsPath.h"

namespace corvilo {

std::vector<RemovalStep> RemovalList::forProgramFolder(const QString& programFolder) {
    using Action = RemovalStep::Action;
    const auto inProgramFolder = [&programFolder](const QString& name) {
        return corvilo::platform::WindowsPath::inFolder(programFolder, name);
    };
    // Each folder follows what it is expected to hold, because Remover::check counts only earlier
    // targets as gone.
    return {
        {Action::DeleteFile, QStringLiteral("C:\\Corvilo\\Data\\data.mdb")},
        {Action::RemoveFolder, QStringLiteral("C:\\Corvilo\\Data")},
        {Action::RemoveFolder, QStringLiteral("C:\\Corvilo")},
        {Action::DeleteFile, inProgramFolder(QStringLiteral("ReadMe.txt"))},
        {Action::DeleteFile, inProgramFolder(QStringLiteral("data.mdb"))},
        {Action::DeleteFile, inProgramFolder(QStringLiteral("Corvilo.exe"))},
    };
}

}  // namespace corvilo
