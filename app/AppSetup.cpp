/*
 * Gives the application its name, version and desktop file name, then installs the fonts and Qt's
 * translations; the QApplication must already exist, as the reference shows.
 */
#include "AppSetup.h"

#include <QApplication>

#include "Fonts.h"
#include "QtTranslations.h"
#include "mainModuleConstants.h"

namespace corvilo::AppSetup {

void configure(QApplication& application) {
    QApplication::setApplicationName(mainModule::kProgramTitle.toString());
    QApplication::setApplicationVersion(QStringLiteral(CORVILO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvilo"));
    platform::Fonts::installForProgram();
    platform::QtTranslations::install(application);
}

}  // namespace corvilo::AppSetup
