#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "Seam.h"

namespace corvilo::platform {

class X11WindowTitles;

// Stands in for FindWindowA(null, title): a top-level window whose whole title equals the
// text (8-bit, in the locale's encoding). It looks at this program's own windows and, when
// an X11 display is reachable, at every client window of that display. One finder keeps
// its display connection for as many lookups as its owner makes.
class WindowFinder {
public:
    using Handle = quintptr;
    // Only overrides: the real lookup is a finder's own, with its display connection.
    using Handler = Seam<Handle(const QByteArray& title)>;

    WindowFinder();
    ~WindowFinder();
    WindowFinder(const WindowFinder&) = delete;
    WindowFinder& operator=(const WindowFinder&) = delete;

    // A window with exactly this title, or 0 when there is none.
    Handle find(const QByteArray& title);

    // Where tests put a lookup of their own in place of the real one.
    static Handler& seam();

private:
    std::unique_ptr<X11WindowTitles> display_;
    bool displayTried_ = false;
};

}  // namespace corvilo::platform
