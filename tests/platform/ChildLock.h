#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace corvilo::test {

// Another process that holds a shared flock on a file: util-linux flock(1) running cat.
// cat echoes a line only once it runs, that is once flock has taken the lock, which gives
// a signal of its own instead of trusting the code under test. Closing cat's input ends
// both processes and so drops the lock; if the test dies, the pipe closes just the same.
class ChildLock {
public:
    static bool toolAvailable() { return !QStandardPaths::findExecutable(flockTool()).isEmpty(); }

    explicit ChildLock(const QString& nativePath) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(flockTool(),
                       {QStringLiteral("--shared"), nativePath, QStringLiteral("cat")});
    }
    ~ChildLock() { stop(); }
    ChildLock(const ChildLock&) = delete;
    ChildLock& operator=(const ChildLock&) = delete;

    // True once the child holds the lock.
    bool waitUntilHeld() {
        if (!process_.waitForStarted(5000)) return false;
        process_.write("ready\n");
        QElapsedTimer timer;
        timer.start();
        while (!output_.contains("ready") && timer.elapsed() < 10000) {
            if (process_.state() != QProcess::Running) return false;
            process_.waitForReadyRead(100);
            output_ += process_.readAll();
        }
        return output_.contains("ready");
    }

    // Ends the child, and with it the lock; true when it ended of its own accord.
    bool stop() {
        if (process_.state() == QProcess::NotRunning) return true;
        process_.closeWriteChannel();
        if (process_.waitForFinished(10000)) return true;
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }

private:
    static QString flockTool() { return QStringLiteral("flock"); }

    QProcess process_;
    QByteArray output_;
};

}  // namespace corvilo::test
