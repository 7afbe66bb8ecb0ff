/*
 * Runs Xvfb as a child process to give a test an X display of its own. The constructor blocks
 * until the server reports its display number, so name() can be used at once. If the start fails,
 * name_ stays empty and isRunning() is false. The destructor stops the server.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace corvilo::test {

// A private X server (Xvfb) for as long as the object lives. The server picks a free
// display number itself (-displayfd) and reports it on its standard output.
class XvfbDisplay {
public:
    XvfbDisplay() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("640x480x24"), QStringLiteral("-noreset"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // Keeps messages on standard error out of the number read below.
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start();
        if (!server_.waitForStarted(5000)) return;
        QByteArray reported;
        // The number may arrive in pieces, and the newline marks its end. The loop also stops
        // after ten seconds without output or when the server exits.
        while (!reported.contains('\n') && server_.waitForReadyRead(10000))
            reported += server_.readAllStandardOutput();
        const QByteArray number = reported.trimmed();
        if (!number.isEmpty()) name_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~XvfbDisplay() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        // A server that ignores the polite request for five seconds is killed; the last wait lets
        // the process end before QProcess is destroyed.
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    static bool installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
    }
    bool isRunning() const { return !name_.isEmpty() && server_.state() == QProcess::Running; }
    // ":N"
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

}  // namespace corvilo::test
