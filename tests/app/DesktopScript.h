#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <deque>

#include "CallWindowWait.h"
#include "ContactColumns.h"
#include "DesktopCommands.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "Telephony.h"
#include "WindowFinder.h"

// The desktop as a test scripts it: message boxes that record what they showed and answer
// from a list (Yes, or OK, when the list runs out), a telephony service and a program
// starter that record their requests, a call-window lookup that answers from a function,
// and a main window of nine fields. Everything lands in one ordered log.
class DesktopScript {
public:
    DesktopScript() {
        platform::MessageBox::setHandler([this](const platform::MessageRequest& request) {
            log.append(QStringLiteral("box %1 [%2] %3")
                           .arg(request.style)
                           .arg(request.title, request.text));
            if (answers.empty()) return request.style == platform::kStyleYesNoQuestion ? 6 : 1;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        platform::Telephony::setHandler([this](const platform::CallRequest& request) {
            calls.push_back(request);
            log.append(QStringLiteral("call ") +
                       QString::fromLocal8Bit(request.destinationAddress));
            return callResult;
        });
        platform::ProgramStarter::setHandler([this](const platform::StartRequest& request) {
            starts.push_back(request);
            log.append(
                QStringLiteral("start %1 %2").arg(request.windowStyle).arg(request.commandLine));
            return startResult;
        });
        platform::WindowFinder::setHandler([this](const QByteArray& title) {
            ++lookups;
            lastTitle = title;
            return callWindow ? callWindow(lookups) : platform::WindowFinder::Handle(0);
        });
        CallWindowWait::setPace([this] {
            ++paces;
            if (duringWait) duringWait(paces);
        });
    }
    ~DesktopScript() {
        platform::MessageBox::setHandler({});
        platform::Telephony::setHandler({});
        platform::ProgramStarter::setHandler({});
        platform::WindowFinder::setHandler({});
        CallWindowWait::setPace({});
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
    std::deque<int> answers;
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
};
