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

// The desktop as a test scripts it: message boxes that record what they showed and answer
// from a queue (Yes, or OK, when the queue runs out), a telephony service and a program
// starter that record their requests, a call-window lookup that answers from a function,
// and a main window of nine fields. Everything lands in one ordered log.
class DesktopScript {
public:
    DesktopScript() {
        messages.onRequest([this](const platform::MessageRequest& request) {
            log.append(QStringLiteral("box ") + MessageBoxRecorder::line(request));
        });
    }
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
    int callResult = platform::Telephony::kAccepted;
    platform::Result startResult = platform::Result::success();
    std::function<platform::WindowFinder::Handle(int lookup)>
        callWindow;  // by the lookup's number, from 1
    std::function<void(int pace)> duringWait;
    QWidget* clientArea = nullptr;
    bool mainWindowOpen = true;

    // What happened.
    QStringList log;
    std::vector<platform::CallRequest> calls;
    std::vector<platform::StartRequest> starts;
    int lookups = 0;
    int paces = 0;
    QByteArray lastTitle;

    // Every box answered Yes to a question, or OK, unless an answer is queued.
    MessageBoxRecorder messages{MessageBoxRecorder::Questions::AnsweredYes};

private:
    platform::ScopedOverride<int(const platform::CallRequest&)> telephony_{
        platform::Telephony::seam(), [this](const platform::CallRequest& request) {
            calls.push_back(request);
            log.append(QStringLiteral("call ") +
                       QString::fromLocal8Bit(request.destinationAddress));
            return callResult;
        }};
    platform::ScopedOverride<platform::Result(const platform::StartRequest&)> starter_{
        platform::ProgramStarter::seam(), [this](const platform::StartRequest& request) {
            starts.push_back(request);
            log.append(
                QStringLiteral("start %1 %2").arg(request.windowStyle).arg(request.commandLine));
            return startResult;
        }};
    platform::ScopedOverride<platform::WindowFinder::Handle(const QByteArray&)> finder_{
        platform::WindowFinder::seam(), [this](const QByteArray& title) {
            ++lookups;
            lastTitle = title;
            return callWindow ? callWindow(lookups) : platform::WindowFinder::Handle(0);
        }};
    platform::ScopedOverride<void()> pace_{CallWindowWait::pace(), [this] {
                                               ++paces;
                                               if (duringWait) duringWait(paces);
                                           }};
};
