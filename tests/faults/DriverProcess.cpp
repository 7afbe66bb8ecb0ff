/*
 * Runs the driver as a child process, writing commands to its standard input and reading answers
 * from its standard output, while its error output goes straight to the test's own. It works
 * through QProcess's blocking waits, so no event loop is needed; start() comes before any
 * exchange.
 */
#include "DriverProcess.h"

#include <QDeadlineTimer>

namespace corvilo::test {

DriverProcess::DriverProcess(const QString& program, const QStringList& wrapper)
    : program_(program), wrapper_(wrapper) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DriverProcess::~DriverProcess() {
    kill();
}

bool DriverProcess::start(const QStringList& environment) {
    if (!environment.isEmpty()) {
        // setEnvironment replaces the inherited environment, so the extra entries are added to a
        // copy of it.
        QStringList all = QProcess::systemEnvironment();
        all += environment;
        process_.setEnvironment(all);
    }
    if (wrapper_.isEmpty()) {
        process_.start(program_, {});
    } else {
        // processId() then gives the process started for the wrapper.
        process_.start(wrapper_.first(), wrapper_.mid(1) + QStringList{program_});
    }
    return process_.waitForStarted(10000);
}

QString DriverProcess::ask(const QString& command, int timeoutMs) {
    send({command});
    return nextLine(timeoutMs);
}

void DriverProcess::send(const QStringList& commands) {
    for (const QString& command : commands) process_.write((command + u'\n').toUtf8());
    process_.waitForBytesWritten(5000);
}

// Lines already buffered are still handed out after the process has ended or the time is up.
QString DriverProcess::nextLine(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || process_.state() != QProcess::Running) {
            if (!process_.canReadLine()) return QString();
            break;
        }
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
}

// While the driver runs, this returns only after 30 ms without output, so it suits a stopped or
// ended one. An unfinished last line stays buffered.
QStringList DriverProcess::linesSoFar() {
    // Everything the process wrote is in the pipe already; drain it.
    while (process_.state() == QProcess::Running && process_.waitForReadyRead(30)) {
    }
    QStringList lines;
    while (process_.canReadLine()) lines += QString::fromUtf8(process_.readLine()).trimmed();
    return lines;
}

// Does nothing once the process has ended, so the destructor can call it after quit() or an
// earlier kill.
void DriverProcess::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

bool DriverProcess::quit() {
    if (process_.state() != QProcess::NotRunning) {
        send({QStringLiteral("quit")});
        // End of input also ends a driver that reads until its input closes.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            kill();
            return false;
        }
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

}  // namespace corvilo::test
