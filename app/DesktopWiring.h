#pragma once

class frmmain;

// Connects the main window's menu items dotp, doemail, gowebsite, printdata and about to
// the desktop commands, which read the window through its record cursor and fields.
namespace DesktopWiring {
void connect(frmmain& window);
}
