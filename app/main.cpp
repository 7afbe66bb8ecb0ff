#include <QApplication>

#include "AppSetup.h"
#include "FileLock.h"
#include "PaintStamp.h"
#include "frmmain.h"
#include "mainModule.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The running program is "in use", as on Windows: the uninstaller cannot delete it.
    const platform::FileLock runningProgram(QCoreApplication::applicationFilePath());
    AppSetup::configure(application);
    const auto window = mainModule::Main();
    if (!window) return 1;
    platform::PaintStamp::installIfAsked(
        *window, [&window] { return window->statusText(); },
        [&window] { return window->Adodc1().positionsComplete(); });
    return application.exec();
}
