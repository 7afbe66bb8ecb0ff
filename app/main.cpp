#include <QApplication>

#include "AppSetup.h"
#include "FileLock.h"
#include "frmmain.h"
#include "mainModule.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The running program is "in use", as on Windows: the uninstaller cannot delete it.
    const corvilo::platform::FileLock runningProgram(QCoreApplication::applicationFilePath());
    corvilo::AppSetup::configure(application);
    const auto window = corvilo::mainModule::Main();
    return window ? application.exec() : 1;
}
