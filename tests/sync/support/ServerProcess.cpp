/*
 * Starts a server program as a child process, waits until its port accepts connections and ends it
 * again. startOnFreePort() picks a port, has the caller prepare its files for it and hands over to
 * start(), repeating this if the server does not come up. Standard error is gathered in log_
 * across all starts, so the output of a failed or stopped server can still be read.
 */
#include "ServerProcess.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvilo::test {

namespace {

// A slow, shared machine: a server may need a while to load.
constexpr int kStartSeconds = 60;

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

ServerProcess::~ServerProcess() {
    stop();
}

// The probe gives the port up on return, so another process can take it before the server binds
// it. The attempts in startOnFreePort() cover that.
quint16 ServerProcess::freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool ServerProcess::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

QByteArray ServerProcess::log() const {
    if (process_) log_ += process_->readAllStandardError();
    return log_;
}

bool ServerProcess::start(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment, quint16 port, QString* error) {
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    // Runs in the child before the program is loaded, so it must be set before start(). Linux
    // sends the signal when the thread that started the child ends, so that thread has to outlive
    // the server.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start(program, arguments);
    if (!process_->waitForStarted(kStartSeconds * 1000)) {
        // Fetched first, because stop() destroys the process object.
        const QString why = process_->errorString();
        stop();
        return fail(error, QStringLiteral("cannot start %1: %2").arg(program, why));
    }
    if (waitUntilAnswering(program, port, error)) return true;
    stop();
    return false;
}

bool ServerProcess::startOnFreePort(const QString& program, const Prepare& prepare,
                                    const QProcessEnvironment& environment, quint16* port,
                                    QString* error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = freePort();
        if (*port == 0) return fail(error, QStringLiteral("no free port"));
        const std::optional<QStringList> arguments = prepare(*port, error);
        // A failure to prepare ends the search, while a failed start gets a new port, up to five
        // in all. The error text of a failed attempt stays even if a later one succeeds, so it
        // counts only with a false result.
        if (!arguments) return false;
        if (start(program, *arguments, environment, *port, error)) return true;
    }
    return false;
}

bool ServerProcess::waitUntilAnswering(const QString& program, quint16 port, QString* error) {
    const QDeadlineTimer deadline(qint64{kStartSeconds} * 1000);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) {
            return fail(error,
                        QStringLiteral("%1 ended: %2").arg(program, QString::fromLocal8Bit(log())));
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) return true;
        // A refused connection returns at once, so this is the pause between probes. It also lets
        // QProcess notice an exit without an event loop, which the state check above relies on.
        process_->waitForFinished(50);
    }
    return fail(error,
                QStringLiteral("%1 did not answer within %2 s").arg(program).arg(kStartSeconds));
}

void ServerProcess::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    // The last output has to be taken over before the process object goes.
    log_ += process_->readAllStandardError();
    process_.reset();
}

}  // namespace corvilo::test
