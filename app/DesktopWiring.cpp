#include "DesktopWiring.h"

#include <QAction>
#include <memory>

#include "DesktopCommands.h"
#include "frmmain.h"

namespace {

DesktopCommands::Window viewOf(frmmain& window) {
    DesktopCommands::Window view;
    view.hasCurrentRecord = [&window] {
        const auto& cursor = window.Adodc1();
        return !cursor.bof() && !cursor.eof();
    };
    view.fieldText = [&window](int column) { return window.fieldText(column); };
    view.showMainWindow = [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    };
    view.clientArea = [&window] { return window.clientArea(); };
    view.isOpen = [&window] { return window.isVisible(); };
    return view;
}

void onTriggered(frmmain& window, QStringView item, std::function<void()> handler) {
    if (QAction* action = window.menuAction(item)) {
        QObject::connect(action, &QAction::triggered, &window, std::move(handler));
    }
}

}  // namespace

void DesktopWiring::connect(frmmain& window) {
    // Shared by the connections: a dial that runs inside another dial's wait uses it too.
    const auto commands = std::make_shared<const DesktopCommands>(viewOf(window));
    onTriggered(window, u"dotp", [commands] { commands->dial(); });
    onTriggered(window, u"doemail", [commands] { commands->email(); });
    onTriggered(window, u"gowebsite", [commands] { commands->goWebsite(); });
    onTriggered(window, u"printdata", [commands] { commands->print(); });
    onTriggered(window, u"about", [] { DesktopCommands::about(); });
}
