#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvilo::test {

// Runs a system tool a test needs (mount, bindfs) to its end: true when it succeeded, and
// `*why` (if given) what it said on its error stream.
inline bool runTool(const QString& program, const QStringList& arguments, QString* why = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(10000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (why) *why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return ok;
}

}  // namespace corvilo::test
