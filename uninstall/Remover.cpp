/*
 * Predicts whether a list of removal steps can succeed, and carries the steps out. check walks the
 * list without changing the disk, telling each step which targets will be gone by then; run calls
 * the given operation, perform by default, on each step in turn. The two passes share no state, so
 * run still has to handle a step that fails after check approved it.
 */
#include "Remover.h"

#include "DataFile.h"
#include "FileLock.h"
#include "FileSystem.h"
#include "SecretStore.h"
#include "WindowsPath.h"

namespace corvilo {

using corvilo::platform::FileLock;
using corvilo::platform::FileSystem;
using corvilo::platform::Result;
using corvilo::platform::SecretStore;
using corvilo::platform::WindowsPath;

Result Remover::perform(const RemovalStep& step) {
    switch (step.action) {
        case RemovalStep::Action::DeleteFile:
            return FileSystem::deleteFile(step.target);
        case RemovalStep::Action::RemoveFolder:
            // What an interrupted first-start copy left there is ours, and worthless.
            FileSystem::removeStaleCopies(step.target, data::DataFile::fileName());
            return FileSystem::removeFolder(step.target);
        case RemovalStep::Action::DeleteFileIfPresent:
            // A file that is already absent counts as done, so the step fails only when an
            // existing file cannot be deleted.
            if (!FileSystem::fileExists(step.target)) return Result::success();
            return FileSystem::deleteFile(step.target);
        case RemovalStep::Action::RemoveFolderIfEmpty:
            if (!FileSystem::isEmptyFolder(step.target)) return Result::success();
            return FileSystem::removeFolder(step.target);
        case RemovalStep::Action::ForgetPasswords:
            if (Result forgotten = SecretStore::removeAll(); !forgotten) {
                return Result::failure(
                    QStringLiteral("無法從桌面的金鑰圈移除 CorviloExchange 的同步密碼:") +
                    forgotten.error());
            }
            return Result::success();
    }
    // Reached only if action holds a value outside the enumerators, since each case above returns.
    return Result::failure(QStringLiteral("未知的移除動作:%1").arg(step.target));
}

namespace {

// goingFirst holds the native paths of the earlier steps' targets, so that a folder can be judged
// as it will be once they are gone.
Result checkStep(const RemovalStep& step, const QStringList& goingFirst) {
    switch (step.action) {
        case RemovalStep::Action::DeleteFileIfPresent:
            if (!FileSystem::fileExists(step.target)) return Result::success();
            return FileSystem::checkDeleteFile(step.target);
        case RemovalStep::Action::RemoveFolderIfEmpty:
        case RemovalStep::Action::ForgetPasswords:
            return Result::success();  // nothing in their way that a look could tell
        default:
            break;
    }
    if (step.action == RemovalStep::Action::RemoveFolder) {
        return FileSystem::checkRemoveFolder(step.target, goingFirst, data::DataFile::fileName());
    }
    Result result = FileSystem::checkDeleteFile(step.target);
    // The lock is consulted only after the delete check has failed; it changes the wording, not
    // the verdict, and the underlying error is kept after the hint.
    if (!result && FileLock::isLocked(WindowsPath::toNative(step.target))) {
        result = Result::failure(QStringLiteral("Corvilo 仍在執行中,請先關閉 Corvilo 再移除。\n") +
                                 result.error());
    }
    return result;
}

}  // namespace

Result Remover::check(const std::vector<RemovalStep>& steps) {
    if (Result prefix = WindowsPath::checkPrefix(); !prefix) return prefix;
    QStringList goingFirst;
    for (const RemovalStep& step : steps) {
        if (Result ready = checkStep(step, goingFirst); !ready) return ready;
        // Added only once the step has passed, so a step never finds its own target listed: the
        // outer folder, for instance, sees the data file and the data folder.
        goingFirst << WindowsPath::toNative(step.target);
    }
    return Result::success();
}

Remover::Outcome Remover::run(const std::vector<RemovalStep>& steps, const Operation& operation) {
    Outcome outcome;
    for (const RemovalStep& step : steps) {
        Result result = operation(step);
        if (!result) {
            // The failing step is not counted: if the third step fails, completed is 2 and
            // finished stays false.
            outcome.failure = std::move(result);
            return outcome;
        }
        ++outcome.completed;
    }
    outcome.finished = true;
    return outcome;
}

}  // namespace corvilo
