#pragma once

#include <QTranslator>

namespace corvilo::platform {

// Traditional Chinese for the few texts of Qt's file dialog that Qt's own zh_TW catalogue
// leaves in English: a folder's type "Folder" (its context was renamed in Qt 6, and the
// catalogue still has the old one) and the names the dialog gives its boxes for screen
// readers. Anything else it leaves to the catalogues.
class QtTextsSupplement : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace corvilo::platform
