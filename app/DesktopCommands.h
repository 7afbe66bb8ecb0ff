#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvilo {

// The main window's commands that reach outside the phone book: dialing, e-mail, the
// author's web site, printing the window and the About box. They read the window only
// through the narrow view given to them.
class DesktopCommands {
public:
    struct Window {
        // True when the record cursor has a current row (neither BOF nor EOF).
        std::function<bool()> hasCurrentRecord;
        // The text a field of the current record shows, by its column (ContactColumns.h).
        std::function<QString(int column)> fieldText;
        // Brings the main window to the front and activates it.
        std::function<void()> showMainWindow;
        // What printing takes: the window's client area as shown now.
        std::function<QWidget*()> clientArea;
        // False once the main window is closed: the program is ending, and a dial that is
        // waiting for the call window stops waiting. Unset: always open.
        std::function<bool()> isOpen;
    };

    explicit DesktopCommands(Window window);

    void dial() const;       // Click of dotp
    void email() const;      // Click of doemail
    void goWebsite() const;  // Click of gowebsite
    void print() const;      // Click of printdata
    static void about();     // Click of about

    // The contact's name: the Chinese name as shown, or the English one when that is empty.
    QString contactName() const;

private:
    Window window_;
};

}  // namespace corvilo
