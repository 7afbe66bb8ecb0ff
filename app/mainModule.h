#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "Result.h"
#include "mainModuleConstants.h"

namespace corvilo {
class frmmain;
}

// Start-up and the procedures every window of the phone book shares.
namespace corvilo::mainModule {

enum class StartupOutcome { WindowShown, Ended };

// Makes sure the data file exists (DataFileSetup: on the first start the empty one shipped
// beside the program is copied and the user told where it lies), then runs `showMainWindow`.
// A failure no step covers is reported with a critical message, and start-up ends.
StartupOutcome RunStartup(const std::function<platform::Result()>& showMainWindow);

// The program's entry: provisions the data file and shows the main window, which it
// returns; null when start-up ended.
std::unique_ptr<frmmain> Main();

}  // namespace corvilo::mainModule
