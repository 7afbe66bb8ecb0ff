#include "UninstallerSetup.h"

#include <QApplication>
#include <QIcon>

#include "Fonts.h"
#include "QtTranslations.h"

namespace corvilo::UninstallerSetup {

void configure() {
    // The title that message boxes without one of their own show.
    QApplication::setApplicationName(QStringLiteral("CorviloRemove"));
    QApplication::setApplicationVersion(QStringLiteral(CORVILO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvilo-remove"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvilo/corvilo-remove.svg")));
    platform::Fonts::installForProgram();
    platform::QtTranslations::install(*QCoreApplication::instance());
}

}  // namespace corvilo::UninstallerSetup
