// Saves a picture of every window of both programs over the sample contacts, as
// tools/screenshot.sh asks: corvilo_screenshots <folder>. QT_SCALE_FACTOR scales them.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTextStream>

#include "Form1.h"
#include "SampleWindows.h"
#include "frmAbout.h"
#include "frmmain.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

// Prints the path of each written picture on standard output and a failure on standard error, so a
// script can read the list of files without the errors.
bool save(QWidget& window, const QDir& folder, const QString& name) {
    SampleWindows::settle(window);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // The argument list starts with the program's own name, so two entries mean exactly one
    // folder. A wrong call exits with 2, a picture or folder that cannot be written with 1.
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: corvilo_screenshots <folder>\n";
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!QDir().mkpath(folder.path())) return 1;

    SampleWindows windows;
    // In the lines below, save() stands left of && so that it runs even after an earlier failure:
    // one missing picture does not cost the others, yet the exit code still tells of it.
    bool saved = save(windows.mainWindow(), folder, QStringLiteral("main-window"));
    if (frmsearch* search = windows.openSearch())
        saved = save(*search, folder, QStringLiteral("search")) && saved;
    else
        saved = false;
    windows.showGrid(true);
    saved = save(windows.mainWindow(), folder, QStringLiteral("grid")) && saved;
    windows.showGrid(false);
    saved = save(*windows.openAbout(), folder, QStringLiteral("about")) && saved;
    saved = save(windows.uninstaller(), folder, QStringLiteral("remove")) && saved;
    saved = save(windows.messageBox(), folder, QStringLiteral("message")) && saved;
    return saved ? 0 : 1;
}
