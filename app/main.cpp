#include <QApplication>

#include "AppSetup.h"
#include "frmmain.h"
#include "mainModule.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    AppSetup::configure(application);
    const auto window = mainModule::Main();
    return window ? application.exec() : 1;
}
