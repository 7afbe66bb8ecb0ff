#include "Remover.h"

#include "FileSystem.h"

using platform::FileSystem;
using platform::Result;

Result Remover::perform(const RemovalStep& step) {
    switch (step.action) {
        case RemovalStep::Action::DeleteFile:
            return FileSystem::deleteFile(step.target);
        case RemovalStep::Action::RemoveFolder:
            return FileSystem::removeFolder(step.target);
    }
    return Result::failure(QStringLiteral("未知的移除動作:%1").arg(step.target));
}

Remover::Outcome Remover::run(const std::vector<RemovalStep>& steps, const Operation& operation) {
    Outcome outcome;
    for (const RemovalStep& step : steps) {
        Result result = operation(step);
        if (!result) {
            outcome.failure = std::move(result);
            return outcome;
        }
        ++outcome.completed;
    }
    outcome.finished = true;
    return outcome;
}
