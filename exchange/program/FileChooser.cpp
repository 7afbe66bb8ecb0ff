#include "FileChooser.h"

#include "ReadableDates.h"

namespace corvilo::exchange {

std::unique_ptr<QFileDialog> FileChooser::dialog(QWidget* parent, const QString& caption,
                                                 QFileDialog::AcceptMode mode,
                                                 const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, caption, QString(), filter);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog->setProxyModel(new ReadableDates(dialog.get()));
    // Wide enough for the list's four columns: at Qt's default size the times are cut.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 460)));
    return dialog;
}

QString FileChooser::chosen(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString FileChooser::fileToOpen(QWidget* parent, const QString& caption, const QString& filter) {
    const auto chooser = dialog(parent, caption, QFileDialog::AcceptOpen, filter);
    return chosen(*chooser);
}

QString FileChooser::fileToSave(QWidget* parent, const QString& caption, const QString& suggested,
                                const QString& filter) {
    const auto chooser = dialog(parent, caption, QFileDialog::AcceptSave, filter);
    chooser->selectFile(suggested);
    return chosen(*chooser);
}

}  // namespace corvilo::exchange
