#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "MessageBoxRecorder.h"

class QMessageBox;
class QWidget;

namespace corvilo {
class Form1;
class frmAbout;
class frmmain;
class frmsearch;
}  // namespace corvilo

namespace corvilo::test {

// Every window of both programs as a user meets them, over a data file with a few sample
// contacts in a temporary CORVILO_PREFIX: for the screenshots and for checks that need
// each window open. Both programs' set-up runs first, as their main() runs it.
class SampleWindows {
public:
    SampleWindows();
    ~SampleWindows();
    SampleWindows(const SampleWindows&) = delete;
    SampleWindows& operator=(const SampleWindows&) = delete;

    // The main window, shown on the first sample contact.
    frmmain& mainWindow();
    // The browse grid over the main window's record view, and back.
    void showGrid(bool shown);
    // The search dialog as "以中文名字搜尋" opens it, with a name typed in.
    frmsearch* openSearch();
    frmAbout* openAbout();
    Form1& uninstaller();
    // A message box of the phone book as its message boxes are built (not run).
    QMessageBox& messageBox();

    // Waits until `window` is shown and painted.
    static void settle(QWidget& window);

private:
    QTemporaryDir prefix_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<frmmain> main_;
    std::unique_ptr<Form1> uninstaller_;
    std::unique_ptr<QMessageBox> box_;
};

}  // namespace corvilo::test
