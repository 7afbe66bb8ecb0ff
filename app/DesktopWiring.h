#pragma once

#include "DesktopCommands.h"
#include "frmmainMenus.h"

class QObject;

// Connects the items dotp, doemail, gowebsite, printdata and about to the desktop commands,
// which read the main window only through `window`; the connections live as long as
// `context`.
namespace corvilo::DesktopWiring {
void connect(const MenuActions& items, DesktopCommands::Window window, QObject* context);
}
