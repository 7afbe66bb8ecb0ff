#include "mainModule.h"

#include <QStatusBar>

#include "FileSystem.h"
#include "MessageBox.h"
#include "ProgramFolder.h"
#include "frmmain.h"

using platform::FileSystem;
using platform::MessageBox;
using platform::Result;

namespace mainModule {

namespace {

constexpr QStringView kFirstFolder = u"c:\\Corvilo";
constexpr QStringView kSecondFolder = u"c:\\Corvilo\\Data";
constexpr QStringView kCopyDestination = u"c:\\Corvilo\\Data\\data.mdb";

QString whereTheDataLies() {
    return QStringLiteral(
        "注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\r\n"
        "若要移除本軟體,可手動移除資料庫或使用本軟體的移除程式");
}

StartupOutcome endWith(const Result& failure) {
    MessageBox::show(QStringLiteral("Corvilo 無法啟動。\n%1").arg(failure.error()),
                     platform::kStyleCritical, kProgramTitle.toString());
    return StartupOutcome::Ended;
}

}  // namespace

QString AppDir() {
    QString folder = platform::ProgramFolder::path();
    if (!folder.endsWith(u'\\')) folder += u'\\';
    return folder;
}

void ShowRecordPosition(frmmain& window) {
    const auto& cursor = window.Adodc1();
    const auto position = cursor.bookmark();
    if (!position) return;
    const QString text = QStringLiteral("資料: ") + QString::number(*position).trimmed() +
                         QStringLiteral(" of ") + QString::number(cursor.recordCount()).trimmed();
    window.setStatusText(text);
}

StartupOutcome RunStartup(const std::function<Result()>& showMainWindow) {
    if (FileSystem::fileExists(kDataFile.toString())) {
        const Result shown = showMainWindow();
        return shown ? StartupOutcome::WindowShown : endWith(shown);
    }

    // From here the first failure, once, sends control to the copy; after that a
    // failure ends start-up.
    bool trapArmed = true;
    Result made = FileSystem::createFolder(kFirstFolder.toString());
    if (made) made = FileSystem::createFolder(kSecondFolder.toString());
    if (!made) trapArmed = false;

    for (;;) {
        const Result copied = FileSystem::copyFile(AppDir() + QStringLiteral("data.mdb"),
                                                   kCopyDestination.toString());
        if (copied) {
            MessageBox::show(whereTheDataLies(), platform::kStyleInformation,
                             kProgramTitle.toString());
        }
        const Result step = copied ? showMainWindow() : copied;
        if (step) return StartupOutcome::WindowShown;
        if (!trapArmed) return endWith(step);
        trapArmed = false;
    }
}

std::unique_ptr<frmmain> Main() {
    std::unique_ptr<frmmain> window;
    const StartupOutcome outcome = RunStartup([&window] {
        window = std::make_unique<frmmain>();
        window->show();
        return Result::success();
    });
    if (outcome == StartupOutcome::Ended) window.reset();
    return window;
}

}  // namespace mainModule
