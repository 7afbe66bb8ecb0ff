#include "CallWindowWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <utility>

#include "WindowFinder.h"

namespace {

// The one piece of global state: the pacing a test installs.
CallWindowWait::Pace& installedPace() {
    static CallWindowWait::Pace pace;
    return pace;
}

// Processes the pending events, or, when there are none, waits for the next one; the
// tick, restarted on every try, ends that wait after about 1 ms.
class PacedEvents {
public:
    PacedEvents() {
        tick_.setSingleShot(true);
        tick_.setTimerType(Qt::PreciseTimer);
    }
    void operator()() {
        tick_.start(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    QTimer tick_;
};

}  // namespace

CallWindowWait::Pace CallWindowWait::setPace(Pace pace) {
    Pace previous = std::move(installedPace());
    installedPace() = std::move(pace);
    return previous;
}

qint16 CallWindowWait::run(const std::function<bool()>& goOn) {
    const QByteArray title = QStringLiteral("通話中").toLocal8Bit();
    PacedEvents pacedEvents;
    const Pace installed = installedPace();  // a copy: a nested wait may replace it
    platform::WindowFinder finder;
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
