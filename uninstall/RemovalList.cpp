#include "RemovalList.h"

#include "DataFile.h"
#include "WindowsPath.h"

namespace corvilo {

std::vector<RemovalStep> RemovalList::forProgramFolder(const QString& programFolder) {
    using Action = RemovalStep::Action;
    const auto inProgramFolder = [&programFolder](const QString& name) {
        return corvilo::platform::WindowsPath::inFolder(programFolder, name);
    };
    return {
        {Action::DeleteFile, data::DataFile::windowsPath()},
        {Action::RemoveFolder, data::DataFile::dataFolder()},
        {Action::RemoveFolder, data::DataFile::outerFolder()},
        {Action::DeleteFile, inProgramFolder(QStringLiteral("ReadMe.txt"))},
        {Action::DeleteFile, inProgramFolder(data::DataFile::fileName())},
        {Action::DeleteFile, inProgramFolder(QStringLiteral("Corvilo.exe"))},
    };
}

}  // namespace corvilo
