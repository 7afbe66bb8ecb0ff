#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "QtTextsSupplement.h"

namespace corvilo::platform {

QString QtTranslations::defaultFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtTranslations::install(QCoreApplication& application, const QString& folder) {
    bool loaded = false;
    // qtbase holds the widgets' texts; qt_zh_TW, where a system has it, gathers the other
    // modules' catalogues.
    for (const auto* catalogue : {"qtbase_zh_TW", "qt_zh_TW"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QString::fromLatin1(catalogue), folder) &&
            QCoreApplication::installTranslator(translator)) {
            loaded = true;
        } else {
            delete translator;
        }
    }
    // Installed last, so asked first; it answers only for the texts the catalogues lack.
    if (loaded) QCoreApplication::installTranslator(new QtTextsSupplement(&application));
    return loaded;
}

}  // namespace corvilo::platform
