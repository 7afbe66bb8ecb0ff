#include "DesktopCommands.h"

#include <QWidget>
#include <utility>

#include "CallWindowWait.h"
#include "ContactColumns.h"
#include "MailtoUri.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "SpaceTrim.h"
#include "WindowPrinter.h"
#include "frmAbout.h"
#include "mainModuleConstants.h"
#include "mainModuleDial.h"

namespace corvilo {

using corvilo::platform::MessageBox;
using corvilo::platform::ProgramStarter;
using corvilo::platform::Result;

namespace {

bool askYes(const QString& question) {
    return MessageBox::show(question, corvilo::platform::kStyleYesNoQuestion,
                            corvilo::mainModule::kProgramTitle.toString()) ==
           corvilo::platform::kAnswerYes;
}

void reportFailure(const QString& what, const Result& failure) {
    MessageBox::show(what + u'\n' + failure.error(), corvilo::platform::kStyleCritical,
                     corvilo::mainModule::kProgramTitle.toString());
}

// Hands a URI to the desktop. A missing handler is reported now when the desktop names
// none, or later when the opener finds nothing to open the URI with.
void openWithTheDesktop(const QString& uri, const QString& what) {
    const auto report = [what](const Result& failure) { reportFailure(what, failure); };
    const Result started = ProgramStarter::start(QStringLiteral("Explorer ") + uri,
                                                 ProgramStarter::kMinimizedFocus, report);
    if (!started) report(started);
}

}  // namespace

DesktopCommands::DesktopCommands(Window window) : window_(std::move(window)) {}

QString DesktopCommands::contactName() const {
    const QString chinese = window_.fieldText(corvilo::data::kCName);
    return chinese.isEmpty() ? window_.fieldText(corvilo::data::kEName) : chinese;
}

void DesktopCommands::dial() const {
    if (!window_.hasCurrentRecord()) return;
    // Both texts are taken now: handlers that run during the wait may move the cursor.
    const QString name = contactName();
    if (!askYes(QStringLiteral("是否撥電話給") + name + u'?')) return;
    const QString number = corvilo::mainModule::TrimSpaces(window_.fieldText(corvilo::data::kTp));
    // After a refusal no call window can be ours: waiting would only find another
    // program's window, or keep the user waiting for nothing.
    if (!corvilo::mainModule::DialNumber(number, name)) return;

    const auto mainWindowOpen = [this] { return !window_.isOpen || window_.isOpen(); };
    const qint16 counter = CallWindowWait::run(mainWindowOpen);
    if (!CallWindowWait::windowFound(counter) || !mainWindowOpen()) return;
    window_.showMainWindow();
    MessageBox::show(QStringLiteral("請拿起電話筒!"), corvilo::platform::kStyleInformation,
                     corvilo::mainModule::kProgramTitle.toString());
}

void DesktopCommands::email() const {
    if (!window_.hasCurrentRecord()) return;
    const QString name = contactName();
    if (!askYes(QStringLiteral("是否電郵給") + name + u'?')) return;
    const QString uri = MailtoUri::forAddress(window_.fieldText(corvilo::data::kEmail));
    openWithTheDesktop(uri, QStringLiteral("無法開啟電子郵件程式。"));
}

void DesktopCommands::goWebsite() const {
    openWithTheDesktop(QStringLiteral(CORVILO_WEBSITE), QStringLiteral("無法開啟作者網站。"));
}

void DesktopCommands::print() const {
    if (!askYes(QStringLiteral("是否列印?"))) return;
    QWidget* area = window_.clientArea();
    const Result printed = area != nullptr
                               ? corvilo::platform::WindowPrinter::print(*area)
                               : Result::failure(QStringLiteral("沒有可以列印的畫面。"));
    if (!printed) reportFailure(QStringLiteral("列印失敗。"), printed);
}

void DesktopCommands::about() {
    frmAbout::showAbout();
}

}  // namespace corvilo
