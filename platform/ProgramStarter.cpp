#include "ProgramStarter.h"

#include <QProcess>
#include <utility>

#include "WindowsPath.h"

namespace platform {

namespace {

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
    return seam()({StartRequest::Kind::CommandLine, commandLine, windowStyle});
}

Result ProgramStarter::startProgram(const QString& programPath, int windowStyle) {
    return seam()({StartRequest::Kind::Program, programPath, windowStyle});
}

ProgramStarter::Handler& ProgramStarter::seam() {
    static Handler handler([](const StartRequest& request) {
        return startDetached(request.kind == StartRequest::Kind::CommandLine
                                 ? plan(request.commandLine)
                                 : StartPlan{WindowsPath::toNative(request.commandLine), {}});
    });
    return handler;
}

}  // namespace platform
