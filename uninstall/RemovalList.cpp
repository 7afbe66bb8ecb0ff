#include "RemovalList.h"

std::vector<RemovalStep> RemovalList::forProgramFolder(const QString& programFolder) {
    using Action = RemovalStep::Action;
    const QString folder = programFolder + u'\\';
    return {
        {Action::DeleteFile, QStringLiteral("C:\\Corvilo\\Data\\data.mdb")},
        {Action::RemoveFolder, QStringLiteral("C:\\Corvilo\\Data")},
        {Action::RemoveFolder, QStringLiteral("C:\\Corvilo")},
        {Action::DeleteFile, folder + QStringLiteral("ReadMe.txt")},
        {Action::DeleteFile, folder + QStringLiteral("data.mdb")},
        {Action::DeleteFile, folder + QStringLiteral("Corvilo.exe")},
    };
}
