/*
 * Opens the programs' windows on demand over a temporary data file, for tests to inspect. The
 * constructor points CORVILO_PREFIX at the temporary folder, writes the sample contacts there and
 * runs both set-ups, so a QApplication must exist before it. The main window, uninstaller and
 * message box are built on first use, then kept and returned again, while the search and about
 * windows are looked up from the application and deleted in the destructor. Each opening ends in
 * settle, so that callers get a window ready to measure or grab.
 */
#include "SampleWindows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "AppSetup.h"
#include "Form1.h"
#include "MessageBox.h"
#include "TestDatabase.h"
#include "UninstallerSetup.h"
#include "WindowsPath.h"
#include "frmAbout.h"
#include "frmmain.h"
#include "frmsearch.h"

using namespace corvilo::test;

namespace corvilo::test {

namespace {

std::vector<TestDatabase::Row> sampleContacts() {
    return {
        {QStringLiteral("陳大文"), QStringLiteral("Chan Tai Man"), QStringLiteral("男"),
         QStringLiteral("1975/03/14"), QStringLiteral("香港九龍彌敦道123號5樓B室"),
         QStringLiteral("2345 6789"), QStringLiteral("taiman.chan@example.com"),
         QStringLiteral("12345678"), QStringLiteral("大學同學。\n喜歡行山,每年農曆新年聚會。")},
        {QStringLiteral("林美玲"), QStringLiteral("Lin Mei Ling"), QStringLiteral("女"),
         QStringLiteral("1982/11/02"), QStringLiteral("台北市大安區信義路三段45號"),
         QStringLiteral("02-2700-1234"), QStringLiteral("meiling@example.org"),
         QStringLiteral("87654321"), QString()},
        {QStringLiteral("王志明"), QStringLiteral("Wong Chi Ming"), QStringLiteral("男"),
         QStringLiteral("1990/07/21"), QStringLiteral("新北市板橋區文化路一段8號"),
         QStringLiteral("0912-345-678"), QStringLiteral("cm.wong@example.net"), QString(),
         QStringLiteral("同事")},
    };
}

}  // namespace

SampleWindows::SampleWindows() {
    // Set before the path lookup and the set-ups, so that whatever reads the variable there finds
    // the temporary folder.
    qputenv("CORVILO_PREFIX", prefix_.path().toUtf8());
    const QString dataFile =
        corvilo::platform::WindowsPath::toNative(QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
    QDir().mkpath(QFileInfo(dataFile).absolutePath());
    TestDatabase::create(dataFile, sampleContacts());
    corvilo::AppSetup::configure(*qApp);
    corvilo::UninstallerSetup::configure();
    // Nothing here may wait for a user: a message box would be a fault in a sample.
    boxes_.onRequest([](const corvilo::platform::MessageRequest& request) {
        qWarning("unexpected message box: %s", qPrintable(request.text));
    });
}

// These two kinds of window have no owning member, so they go first. The members follow in reverse
// order of declaration, which keeps the temporary folder until the windows are gone.
SampleWindows::~SampleWindows() {
    if (frmAbout* about = frmAbout::loaded()) delete about;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmsearch*>(window) != nullptr) delete window;
    }
}

frmmain& SampleWindows::mainWindow() {
    if (!main_) {
        main_ = std::make_unique<frmmain>();
        main_->show();
        settle(*main_);
    }
    return *main_;
}

void SampleWindows::showGrid(bool shown) {
    frmmain& window = mainWindow();
    if (shown) {
        // Sends the key to the child of the grid that has the focus, or to the grid itself if none
        // has. Without a grid nothing is sent.
        window.RunRecordCommand(4);
    } else if (QWidget* grid = window.findChild<QWidget*>(QStringLiteral("DG1"))) {
        // The grid returns to the record view on Enter.
        QTest::keyClick(grid->focusWidget() ? grid->focusWidget() : grid, Qt::Key_Return);
    }
    settle(window);
}

// The menu action returns no dialog, so it is searched for among the top-level windows; the
// visibility test passes over one that was closed but not deleted. Null means that none appeared.
frmsearch* SampleWindows::openSearch() {
    mainWindow().menuAction(u"scname")->trigger();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<frmsearch*>(window); dialog && dialog->isVisible()) {
            dialog->Text1()->setText(QStringLiteral("陳大文"));
            settle(*dialog);
            return dialog;
        }
    }
    return nullptr;
}

frmAbout* SampleWindows::openAbout() {
    frmAbout* about = frmAbout::showAbout();
    settle(*about);
    return about;
}

Form1& SampleWindows::uninstaller() {
    if (!uninstaller_) {
        uninstaller_ = std::make_unique<Form1>();
        uninstaller_->show();
        settle(*uninstaller_);
    }
    return *uninstaller_;
}

QMessageBox& SampleWindows::messageBox() {
    if (!box_) {
        box_ = std::make_unique<QMessageBox>();
        corvilo::platform::MessageBox::configure(*box_, {QStringLiteral("是否列印?"),
                                                         corvilo::platform::kStyleYesNoQuestion,
                                                         QStringLiteral("Corvilo"),
                                                         {}});
        // show() returns at once, where exec() would wait for an answer.
        box_->show();
        settle(*box_);
    }
    return *box_;
}

// A window that is not exposed in time only causes a warning, and the caller goes on with it. The
// events handled afterwards let pending layout and painting finish.
void SampleWindows::settle(QWidget& window) {
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("a window was not shown");
    QCoreApplication::processEvents();
}

}  // namespace corvilo::test
