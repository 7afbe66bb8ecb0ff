/*
 * Each menu item's trigger runs one desktop command through a small lambda; four of the lambdas
 * co-own one DesktopCommands, which is freed when the last of them goes.
 */
#include "DesktopWiring.h"

#include <QAction>
#include <memory>

namespace {

void onTriggered(QAction* action, QObject* context, std::function<void()> handler) {
    // A null item is skipped, so the remaining items are still connected.
    if (action) QObject::connect(action, &QAction::triggered, context, std::move(handler));
}

}  // namespace

void corvilo::DesktopWiring::connect(const MenuActions& items, DesktopCommands::Window window,
                                     QObject* context) {
    // Shared by the connections: a dial that runs inside another dial's wait uses it too.
    const auto commands = std::make_shared<const DesktopCommands>(std::move(window));
    onTriggered(items.dotp, context, [commands] { commands->dial(); });
    onTriggered(items.doemail, context, [commands] { commands->email(); });
    onTriggered(items.gowebsite, context, [commands] { commands->goWebsite(); });
    onTriggered(items.printdata, context, [commands] { commands->print(); });
    // about() is static, so this lambda holds no share of the commands.
    onTriggered(items.about, context, [] { DesktopCommands::about(); });
}
