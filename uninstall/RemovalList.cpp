/*
 * Builds the ordered lists of removal steps as plain data; nothing is deleted here. The longer
 * lists extend the shorter ones: forProgramFolder appends three files to the result of
 * forPackagedProgram, and forRemoval joins one of those two with exchangeLeftovers. Order matters
 * because the steps run front to back, and a folder can only go once the file or folder inside it
 * has gone.
 */
#include "RemovalList.h"

#include "DataFile.h"
#include "ExchangeSettings.h"
#include "WindowsPath.h"

namespace corvilo {

std::vector<RemovalStep> RemovalList::forPackagedProgram() {
    using Action = RemovalStep::Action;
    return {
        {Action::DeleteFile, data::DataFile::windowsPath()},
        {Action::RemoveFolder, data::DataFile::dataFolder()},
        {Action::RemoveFolder, data::DataFile::outerFolder()},
    };
}

std::vector<RemovalStep> RemovalList::forProgramFolder(const QString& programFolder) {
    using Action = RemovalStep::Action;
    const auto inProgramFolder = [&programFolder](const QString& name) {
        return corvilo::platform::WindowsPath::inFolder(programFolder, name);
    };
    std::vector<RemovalStep> steps = forPackagedProgram();
    steps.push_back({Action::DeleteFile, inProgramFolder(QStringLiteral("ReadMe.txt"))});
    steps.push_back({Action::DeleteFile, inProgramFolder(data::DataFile::fileName())});
    steps.push_back({Action::DeleteFile, inProgramFolder(QStringLiteral("Corvilo.exe"))});
    return steps;
}

std::vector<RemovalStep> RemovalList::exchangeLeftovers() {
    using Action = RemovalStep::Action;
    return {{Action::DeleteFileIfPresent, data::ExchangeSettings::filePath()},
            {Action::RemoveFolderIfEmpty, data::ExchangeSettings::folder()}};
}

std::vector<RemovalStep> RemovalList::forRemoval(const QString& programFolder, bool packaged) {
    std::vector<RemovalStep> steps;
    // The keyring is asked only when there are accounts whose passwords it may hold: a
    // desktop without a Secret Service then removes all the same.
    if (data::ExchangeSettings::hasAccounts())
        steps.push_back({RemovalStep::Action::ForgetPasswords, QString()});
    // The packaged list has three steps and the other six, so an unpackaged program with sync
    // accounts gets 1 + 6 + 2 = 9 steps.
    for (RemovalStep& step : packaged ? forPackagedProgram() : forProgramFolder(programFolder))
        steps.push_back(std::move(step));
    // The settings go last, so a removal that stops earlier leaves the accounts on record and a
    // second attempt includes the keyring step again.
    for (RemovalStep& step : exchangeLeftovers()) steps.push_back(std::move(step));
    return steps;
}

}  // namespace corvilo
