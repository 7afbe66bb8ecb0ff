#include "ProgramStarter.h"

#include <QDir>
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
    // A program path is a full path: a bare name would be looked up on $PATH and in the
    // working folder, and start whatever lies there.
    const QString native = WindowsPath::toNative(programPath);
    if (!QDir::isAbsolutePath(native)) {
        return Result::failure(QStringLiteral("「%1」不是完整的路徑,不會啟動。").arg(programPath));
    }
    return startDetached({native, {}});
}

ProgramStarter::Handler ProgramStarter::setHandler(Handler handler) {
    Handler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

}  // namespace platform
