#include "ProgramStarter.h"

#include <QProcess>
#include <utility>

#include "WindowsPath.h"

namespace platform {

namespace {

// The one piece of global state: the seam a test installs.
ProgramStarter::Handler& installedHandler() {
    static ProgramStarter::Handler handler;
    return handler;
}

constexpr QStringView kShell = u"Explorer ";

Result startDetached(const StartPlan& plan) {
    if (plan.program.isEmpty()) return Result::failure(QStringLiteral("沒有指定要啟動的程式。"));
    QProcess process;
    process.setProgram(plan.program);
    process.setArguments(plan.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) return Result::success();
    return Result::failure(
        QStringLiteral("無法啟動「%1」:%2").arg(plan.program, process.errorString()));
}

}  // namespace

StartPlan ProgramStarter::plan(const QString& commandLine) {
    if (commandLine.startsWith(kShell, Qt::CaseInsensitive)) {
        return {QStringLiteral("xdg-open"), {commandLine.mid(kShell.size())}};
    }
    return {WindowsPath::toNative(commandLine), {}};
}

Result ProgramStarter::start(const QString& commandLine, int windowStyle) {
    const Handler handler = installedHandler();
    if (handler) return handler({StartRequest::Kind::CommandLine, commandLine, windowStyle});
    return startDetached(plan(commandLine));
}

Result ProgramStarter::startProgram(const QString& programPath, int windowStyle) {
    const Handler handler = installedHandler();
    if (handler) return handler({StartRequest::Kind::Program, programPath, windowStyle});
    return startDetached({WindowsPath::toNative(programPath), {}});
}

ProgramStarter::Handler ProgramStarter::setHandler(Handler handler) {
    Handler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

}  // namespace platform
