#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace corvilo::test {

// Runs `action` inside the application's event loop, as the program's main() does, and
// tells whether the loop then ended by itself (the last window closed). A loop still
// running after `limitMs` is ended, and that counts as false.
inline bool endsTheProgram(const std::function<void()>& action, int limitMs = 10000) {
    QTimer::singleShot(0, qApp, action);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    limit.start(limitMs);
    return QApplication::exec() == 0;
}

}  // namespace corvilo::test
