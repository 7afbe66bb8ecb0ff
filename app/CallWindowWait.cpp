#include "CallWindowWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <utility>

#include "WindowFinder.h"

namespace corvilo {

namespace {

// Paces the tries to about 1.2 ms each, so that the 32,767 tries end within about 40 s
// and use little processor time. A try processes the pending events; after a quick
// lookup it waits for the next event until a 1 ms tick, after a slower one only for what
// is left of the 1.2 ms, and after a lookup that took longer than that not at all.
class PacedEvents {
public:
    PacedEvents() {
        tick_.setSingleShot(true);
        tick_.setTimerType(Qt::PreciseTimer);
    }
    void operator()() {
        const qint64 lookupMicroseconds =
            sincePace_.isValid() ? sincePace_.nsecsElapsed() / 1000 : 0;
        if (lookupMicroseconds < kTryMicroseconds - kTickMicroseconds) {
            tick_.start(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (lookupMicroseconds < kTryMicroseconds) {
                QThread::usleep(static_cast<unsigned long>(kTryMicroseconds - lookupMicroseconds));
            }
        }
        sincePace_.start();
    }

private:
    static constexpr qint64 kTryMicroseconds = 1200;
    static constexpr qint64 kTickMicroseconds = 1000;
    QTimer tick_;
    QElapsedTimer sincePace_;
};

}  // namespace

CallWindowWait::Pace& CallWindowWait::pace() {
    static Pace overridable;
    return overridable;
}

qint16 CallWindowWait::run(const std::function<bool()>& goOn) {
    const QByteArray title = QStringLiteral("通話中").toLocal8Bit();
    PacedEvents pacedEvents;
    const auto installed = pace().overriding();  // a copy: a nested wait may replace it
    corvilo::platform::WindowFinder finder;
    qint16 counter = 0;
    bool found = false;
    bool wanted = true;
    do {
        if (installed) {
            installed();
        } else {
            pacedEvents();
        }
        found = finder.find(title) != 0;
        ++counter;
        wanted = !goOn || goOn();
    } while (!found && wanted && counter < kMostTries);
    return counter;
}

}  // namespace corvilo
