#pragma once

#include <QString>

class QCoreApplication;

namespace corvilo::platform {

// Qt's own texts (a text box's context menu, the print dialog's progress, the buttons of
// standard dialogs) in Traditional Chinese, whatever the locale: the whole interface is
// Traditional Chinese, and English "Select All" beside it would be a foreign word.
class QtTranslations {
public:
    // Loads Qt's zh_TW catalogues from `folder` (by default Qt's own translations folder)
    // into `application`. Returns false when none could be loaded; the program then still
    // runs, with Qt's texts in English.
    static bool install(QCoreApplication& application, const QString& folder = defaultFolder());
    static QString defaultFolder();
};

}  // namespace corvilo::platform
