#include <QApplication>

#include "AppSetup.h"
#include "FileLock.h"
#include "PaintStamp.h"
#include "frmmain.h"
#include "mainModule.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The running program is "in use", as on Windows: the uninstaller cannot delete it.
    const corvilo::platform::FileLock runningProgram(QCoreApplication::applicationFilePath());
    corvilo::AppSetup::configure(application);
    const auto window = corvilo::mainModule::Main();
    if (!window) return 1;
    corvilo::platform::PaintStamp::installIfAsked(
        *window, [&window] { return window->statusText(); },
        [&window] { return window->Adodc1().positionsComplete(); });
    return application.exec();
}
