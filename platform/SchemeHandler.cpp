/*
 * Asks xdg-mime in a child process which desktop file handles a scheme, blocking the caller while
 * it waits.
 */
#include "SchemeHandler.h"

#include <QProcess>
#include <QStringList>

namespace corvilo::platform {

namespace {

constexpr int kQueryTimeoutMs = 5000;

}  // namespace

QString SchemeHandler::defaultFor(const QString& scheme) {
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/") + scheme});
    // Also false when the program could not be started.
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        // Lets the killed process end before `query` is destroyed.
        query.waitForFinished();
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

}  // namespace corvilo::platform
