/*
 * Sets up Qt, then runs one window until its event loop ends.
 */
#include <QApplication>

#include "Form1.h"
#include "UninstallerSetup.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    corvilo::UninstallerSetup::configure();
    // Declared after application, so it is destroyed first.
    corvilo::Form1 window;
    window.show();
    return application.exec();
}
