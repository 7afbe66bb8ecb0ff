#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <functional>

namespace corvilo::test {

// The real phone book program running in a process of its own, offscreen, on the drives
// of a given CORVILO_PREFIX. It is killed when the object goes.
class RunningPhoneBook {
public:
    RunningPhoneBook(const QString& executable, const QString& prefix) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVILO_PREFIX"), prefix);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(executable, QStringList());
    }
    ~RunningPhoneBook() { stop(); }
    RunningPhoneBook(const RunningPhoneBook&) = delete;
    RunningPhoneBook& operator=(const RunningPhoneBook&) = delete;

    bool isRunning() const { return process_.state() == QProcess::Running; }

    // Waits until `ready` holds while the program runs; false if it ended or took too long.
    bool waitUntil(const std::function<bool()>& ready, int limitMs = 20000) {
        if (!process_.waitForStarted(5000)) return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            if (!isRunning()) return false;
            if (ready()) return true;
            QTest::qWait(20);
        }
        return false;
    }

    QByteArray output() { return process_.readAll(); }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
};

}  // namespace corvilo::test
