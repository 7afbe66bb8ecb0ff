#pragma once

#include <QFileDialog>
#include <memory>

namespace corvilo::exchange {

// The dialogs that choose a file to import from or export to: the desktop's own where it
// offers one, else Qt's, with the times of its list written as ReadableDates does.
class FileChooser {
public:
    // The chosen file, or an empty string when the user cancelled.
    static QString fileToOpen(QWidget* parent, const QString& caption, const QString& filter);
    static QString fileToSave(QWidget* parent, const QString& caption, const QString& suggested,
                              const QString& filter);

    // The dialog either shows, not yet shown.
    static std::unique_ptr<QFileDialog> dialog(QWidget* parent, const QString& caption,
                                               QFileDialog::AcceptMode mode, const QString& filter);

private:
    static QString chosen(QFileDialog& dialog);
};

}  // namespace corvilo::exchange
