#pragma once

#include <QString>
#include <vector>

#include "MessageBoxRecorder.h"

namespace corvilo::test {

// What every test of the uninstaller's window starts from: each message box recorded and
// answered OK (the uninstaller asks nothing through a box), and an ordered log of what
// happened, in which the boxes appear as "message <text>".
class UninstallerFixture {
public:
    UninstallerFixture() {
        messages.onRequest([this](const corvilo::platform::MessageRequest& request) {
            log.push_back(QStringLiteral("message ") + request.text);
        });
    }

    MessageBoxRecorder messages;
    std::vector<QString> log;
};

}  // namespace corvilo::test
