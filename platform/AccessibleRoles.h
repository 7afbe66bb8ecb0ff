#pragma once

#include <QAccessible>

namespace corvilo::platform {

// What a screen reader is told a window is. Qt describes a plain top-level QWidget as a
// client area, which AT-SPI readers announce as "filler"; a window that is a dialog or a
// frame to the user says so here.
class AccessibleRoles {
public:
    // Widgets of the class named `className` (its moc name) report `role`.
    static void assign(const char* className, QAccessible::Role role);
};

}  // namespace corvilo::platform
