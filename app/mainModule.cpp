#include "mainModule.h"

#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileLock.h"
#include "MessageBox.h"
#include "frmmain.h"

using corvilo::platform::MessageBox;
using corvilo::platform::Result;

namespace corvilo::mainModule {

namespace {

// The data file is "in use" for as long as the program runs, whether its cursor opened it
// or not (busy, damaged): the uninstaller must never take it from a running phone book.
// Held from before the window loads, so also while a load message waits for the user; it
// lives until the program ends, after every window has closed its database.
void holdDataFile() {
    static platform::FileLock held;
    static QString heldPath;
    const QString native = data::DataFile::nativePath();
    if (held.isHeld() && heldPath == native) return;
    held = platform::FileLock(native);
    heldPath = native;
}

}  // namespace

StartupOutcome RunStartup(const std::function<Result()>& showMainWindow) {
    const auto tell = [](const QString& notice) {
        MessageBox::show(notice, platform::kStyleInformation, kProgramTitle.toString());
    };
    const Result started = data::DataFileSetup::provide(tell, showMainWindow);
    if (started) return StartupOutcome::WindowShown;
    MessageBox::show(QStringLiteral("Corvilo 無法啟動。\n%1").arg(started.error()),
                     platform::kStyleCritical, kProgramTitle.toString());
    return StartupOutcome::Ended;
}

std::unique_ptr<frmmain> Main() {
    std::unique_ptr<frmmain> window;
    const StartupOutcome outcome = RunStartup([&window] {
        holdDataFile();
        window = std::make_unique<frmmain>();
        window->show();
        return Result::success();
    });
    if (outcome == StartupOutcome::Ended) window.reset();
    return window;
}

}  // namespace corvilo::mainModule
