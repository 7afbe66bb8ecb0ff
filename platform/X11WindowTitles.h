#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace corvilo::platform {

class X11CompoundText;

// The client windows of an X11 display and their titles, read through xcb: the windows of
// the root's _NET_CLIENT_LIST, when a window manager keeps one, and the root's children;
// without a client list, the window tree three levels below the root. A title is
// _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1, COMPOUND_TEXT or UTF-8).
class X11WindowTitles {
public:
    // Connects to the display DISPLAY names; null when there is none or it refuses.
    static std::unique_ptr<X11WindowTitles> connect();
    ~X11WindowTitles();
    X11WindowTitles(const X11WindowTitles&) = delete;
    X11WindowTitles& operator=(const X11WindowTitles&) = delete;

    // The id of a window titled exactly `title`, or 0.
    std::uint32_t find(const QString& title);

private:
    explicit X11WindowTitles(xcb_connection_t* connection);
    // The first of `windows` whose `property` equals `title`, or 0; the windows that lack
    // the property go to `untitled` when it is given.
    std::uint32_t windowTitled(const QString& title, const std::vector<std::uint32_t>& windows,
                               std::uint32_t property, std::vector<std::uint32_t>* untitled);
    struct Atoms;

    xcb_connection_t* connection_;
    std::unique_ptr<Atoms> atoms_;
    std::unique_ptr<X11CompoundText> compoundText_;
};

}  // namespace corvilo::platform
