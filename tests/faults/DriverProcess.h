#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvilo::test {

// A fault driver running as a process of its own, spoken to line by line.
class DriverProcess {
public:
    // The driver executable; `wrapper` runs it under another program (as setpriv).
    explicit DriverProcess(const QString& program, const QStringList& wrapper = {});
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    bool start(const QStringList& environment = {});
    // Sends a command and returns its answer line; an empty text when none came in time.
    QString ask(const QString& command, int timeoutMs = 15000);
    // Sends commands without waiting for their answers.
    void send(const QStringList& commands);
    // The next answer line, or an empty text when none came in time.
    QString nextLine(int timeoutMs = 15000);
    // Every complete answer line that has arrived so far.
    QStringList linesSoFar();
    qint64 processId() const { return process_.processId(); }
    void kill();
    // Asks the driver to end; true when it ended by itself with exit code 0 (a sanitizer
    // report at exit makes it non-zero).
    bool quit();

private:
    QString program_;
    QStringList wrapper_;
    QProcess process_;
};

}  // namespace corvilo::test
