/*
 * Finds a top-level window by exact title: an override answers alone, otherwise this program's own
 * windows come before the X11 display's. The handle is a QWindow pointer for an own window and an
 * X11 window id for the others.
 */
#include "WindowFinder.h"

#include <QGuiApplication>
#include <QString>
#include <QWindow>
#include <utility>

#include "X11WindowTitles.h"

namespace corvilo::platform {

namespace {

WindowFinder::Handle ownWindowTitled(const QString& title) {
    if (QGuiApplication::instance() == nullptr) return 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The window itself is the handle: asking for its native id would create one.
        if (window->title() == title) return reinterpret_cast<WindowFinder::Handle>(window);
    }
    return 0;
}

}  // namespace

WindowFinder::WindowFinder() = default;
// Defined here because deleting display_ needs the complete X11WindowTitles.
WindowFinder::~WindowFinder() = default;

WindowFinder::Handle WindowFinder::find(const QByteArray& title) {
    if (const auto overriding = seam().overriding()) return overriding(title);

    const QString text = QString::fromLocal8Bit(title);
    if (const Handle own = ownWindowTitled(text); own != 0) return own;
    if (!displayTried_) {
        // Set before connecting, so a failed connection is not tried again by this finder.
        displayTried_ = true;
        display_ = X11WindowTitles::connect();
    }
    return display_ ? display_->find(text) : 0;
}

WindowFinder::Handler& WindowFinder::seam() {
    static Handler handler;
    return handler;
}

}  // namespace corvilo::platform
