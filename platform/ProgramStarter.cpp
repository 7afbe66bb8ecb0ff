#include "ProgramStarter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <utility>

#include "SchemeHandler.h"
#include "WindowsPath.h"

namespace corvilo::platform {

namespace {

constexpr QStringView kShell = u"Explorer ";

// The openers still running. They belong to the application: one that outlives the
// program is stopped with it, while the program it started runs on.
QList<QPointer<QProcess>>& runningOpeners() {
    static QList<QPointer<QProcess>> openers;
    return openers;
}

// xdg-open's exit codes for "no method available" and "action failed".
bool noProgramCouldOpen(int exitCode) {
    return exitCode == 3 || exitCode == 4;
}

Result openUri(const QString& uri, const ProgramStarter::LaterFailure& laterFailure) {
    const QString scheme = uri.section(u':', 0, 0).trimmed().toLower();
    if (SchemeHandler::defaultFor(scheme).isEmpty()) {
        return Result::failure(QStringLiteral("桌面沒有設定開啟「%1:」連結的程式。").arg(scheme));
    }
    // Not detached: only a process we wait on can tell that it found nothing to open with.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({uri});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(
        opener, &QProcess::finished, opener,
        [opener, scheme, laterFailure](int exitCode, QProcess::ExitStatus status) {
            runningOpeners().removeAll(opener);
            opener->deleteLater();
            if (status != QProcess::NormalExit || !noProgramCouldOpen(exitCode)) return;
            if (laterFailure) {
                laterFailure(Result::failure(
                    QStringLiteral("桌面找不到可以開啟「%1:」連結的程式。").arg(scheme)));
            }
        });
    opener->start();
    if (!opener->waitForStarted()) {
        Result failed =
            Result::failure(QStringLiteral("無法啟動「xdg-open」:%1").arg(opener->errorString()));
        delete opener;
        return failed;
    }
    runningOpeners().append(opener);
    return Result::success();
}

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

Result ProgramStarter::start(const QString& commandLine, int windowStyle,
                             const LaterFailure& laterFailure) {
    const auto overriding = seam().overriding();
    if (overriding) return overriding({StartRequest::Kind::CommandLine, commandLine, windowStyle});
    const StartPlan planned = plan(commandLine);
    if (commandLine.startsWith(kShell, Qt::CaseInsensitive))
        return openUri(planned.arguments.value(0), laterFailure);
    return startDetached(planned);
}

bool ProgramStarter::waitForOpeners(int msecs) {
    QDeadlineTimer deadline(msecs);
    while (!runningOpeners().isEmpty()) {
        QPointer<QProcess> opener = runningOpeners().constFirst();
        if (opener.isNull()) {
            runningOpeners().removeFirst();
            continue;
        }
        if (!opener->waitForFinished(static_cast<int>(deadline.remainingTime()))) return false;
        // Its finished handler ran inside the wait and took it off the list.
    }
    return true;
}

Result ProgramStarter::startProgram(const QString& programPath, int windowStyle) {
    const auto overriding = seam().overriding();
    if (overriding) return overriding({StartRequest::Kind::Program, programPath, windowStyle});
    // A program path is a full path: a bare name would be looked up on $PATH and in the
    // working folder, and start whatever lies there.
    const QString native = WindowsPath::toNative(programPath);
    if (!QDir::isAbsolutePath(native)) {
        return Result::failure(QStringLiteral("「%1」不是完整的路徑,不會啟動。").arg(programPath));
    }
    return startDetached({native, {}});
}

ProgramStarter::Handler& ProgramStarter::seam() {
    static Handler handler;
    return handler;
}

}  // namespace corvilo::platform
