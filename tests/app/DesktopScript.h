#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "CallWindowWait.h"
#include "ContactColumns.h"
#include "DesktopCommands.h"
#include "MessageBoxRecorder.h"
#include "ProgramStarter.h"
#include "Telephony.h"
#include "WindowFinder.h"

namespace corvilo::test {

// The desktop as a test scripts it: message boxes that record what they showed and answer
// from a queue (Yes, or OK, when the queue runs out), a telephony service and a program
// starter that record their requests, a call-window lookup that answers from a function,
// and a main window of nine fields. Everything lands in one ordered log.
class DesktopScript {
public:
    DesktopScript() {
        messages.onRequest([this](const corvilo::platform::MessageRequest& request) {
            log.append(QStringLiteral("box ") + MessageBoxRecorder::line(request));
        });
    }
    ~DesktopScript() = default;
    DesktopScript(const DesktopScript&) = delete;
    DesktopScript& operator=(const DesktopScript&) = delete;

    DesktopCommands commands() {
        return DesktopCommands(
            {[this] { return hasRecord; },
             [this](int column) { return fields.at(static_cast<std::size_t>(column)); },
             [this] { log.append(QStringLiteral("main window to the front")); },
             [this] { return clientArea; }, [this] { return mainWindowOpen; }});
    }
    void setField(int column, const QString& text) {
        fields.at(static_cast<std::size_t>(column)) = text;
    }

    // What the test sets.
    bool hasRecord = true;
    std::array<QString, corvilo::data::kColumnCount> fields{};
    int callResult = corvilo::platform::Telephony::kAccepted;
    corvilo::platform::Result startResult = corvilo::platform::Result::success();
    std::function<corvilo::platform::WindowFinder::Handle(int lookup)>
        callWindow;  // by the lookup's number, from 1
    std::function<void(int pace)> duringWait;
    QWidget* clientArea = nullptr;
    bool mainWindowOpen = true;

    // What happened.
    QStringList log;
    std::vector<corvilo::platform::CallRequest> calls;
    std::vector<corvilo::platform::StartRequest> starts;
    int lookups = 0;
    int paces = 0;
    QByteArray lastTitle;

    // Every box answered Yes to a question, or OK, unless an answer is queued.
    MessageBoxRecorder messages{MessageBoxRecorder::Questions::AnsweredYes};

private:
    corvilo::platform::ScopedOverride<int(const corvilo::platform::CallRequest&)> telephony_{
        corvilo::platform::Telephony::seam(),
        [this](const corvilo::platform::CallRequest& request) {
            calls.push_back(request);
            log.append(QStringLiteral("call ") +
                       QString::fromLocal8Bit(request.destinationAddress));
            return callResult;
        }};
    corvilo::platform::ScopedOverride<corvilo::platform::Result(
        const corvilo::platform::StartRequest&)>
        starter_{corvilo::platform::ProgramStarter::seam(),
                 [this](const corvilo::platform::StartRequest& request) {
                     starts.push_back(request);
                     log.append(QStringLiteral("start %1 %2")
                                    .arg(request.windowStyle)
                                    .arg(request.commandLine));
                     return startResult;
                 }};
    corvilo::platform::ScopedOverride<corvilo::platform::WindowFinder::Handle(const QByteArray&)>
        finder_{corvilo::platform::WindowFinder::seam(), [this](const QByteArray& title) {
                    ++lookups;
                    lastTitle = title;
                    return callWindow ? callWindow(lookups)
                                      : corvilo::platform::WindowFinder::Handle(0);
                }};
    corvilo::platform::ScopedOverride<void()> pace_{CallWindowWait::pace(), [this] {
                                                        ++paces;
                                                        if (duringWait) duringWait(paces);
                                                    }};
};

}  // namespace corvilo::test
