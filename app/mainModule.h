#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "Result.h"

class frmmain;

// Start-up and the procedures every window of the phone book shares.
namespace mainModule {

// The program's title: the caption of its main window and the title of its message boxes.
inline constexpr QStringView kProgramTitle = u"Corvilo";

// The data file as the program names it; WindowsPath maps it onto this file system.
inline constexpr QStringView kDataFile = u"C:\\Corvilo\\Data\\data.mdb";

// The running program's folder with a trailing separator ("/"), unless it already ends in
// one.
QString AppDir();

// Rewrites the status line of the main window from its record cursor: "資料: " + position
// + " of " + count. Without a current row the line is left as it was.
void ShowRecordPosition(frmmain& window);

enum class StartupOutcome { WindowShown, Ended };

// Makes sure the data file exists, copying the empty one shipped beside the program on
// the first start and telling the user where it lies, then runs `showMainWindow`.
// A failure no step covers is reported with a critical message, and start-up ends.
StartupOutcome RunStartup(const std::function<platform::Result()>& showMainWindow);

// Asks the desktop's dialer to call `number`, trimmed, for the contact `name`, trimmed,
// with the program's title as the application; a refused request is reported here.
// True when the dialer took the request.
bool DialNumber(const QString& number, const QString& name);

// The program's entry: provisions the data file and shows the main window, which it
// returns; null when start-up ended.
std::unique_ptr<frmmain> Main();

}  // namespace mainModule
