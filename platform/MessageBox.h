#pragma once

#include <QString>
#include <QStringList>

#include "Seam.h"

class QMessageBox;

namespace corvilo::platform {

// The message box styles the programs use: buttons, icon and default button.
enum MessageStyle : int {
    kStyleOk = 0,                    // OK, no icon
    kStyleCritical = 16,             // OK, critical-stop icon
    kStyleYesNoCancelQuestion = 35,  // Yes, No and Cancel, question icon, Yes the default
    kStyleYesNoQuestion = 36,        // Yes and No, question icon, Yes the default
    kStyleInformation = 64,          // OK, information icon
    kStyleYesNoDefaultNo = 292,      // Yes and No, question icon, No the default
};

// The number of the button that closed a box.
enum MessageAnswer : int {
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

// What a box was asked to show; the title is already resolved (an empty title given by
// the caller becomes the program's title).
struct MessageRequest {
    QString text;
    int style = kStyleOk;
    QString title;
    // The buttons' captions in their order, where they say what the answer does rather
    // than the usual 是, 否 and 取消; empty for the usual ones.
    QStringList captions;
};

// Modal message boxes. Production shows a QMessageBox; a test overrides the seam to
// record the request and answer for the user.
class MessageBox {
public:
    using Handler = Seam<int(const MessageRequest&)>;

    // Shows the box and returns the number of the button pressed. An empty title shows the
    // program's title (QCoreApplication::applicationName()). Called from another thread
    // than the GUI's, the box is shown on the GUI thread while the caller waits.
    static int show(const QString& text, int style, const QString& title = QString());
    // The same, with buttons that say what they do (as "存檔", "不存檔", "取消").
    static int ask(const QString& text, int style, const QStringList& captions,
                   const QString& title = QString());

    // Shows the box of a request and returns the answer; tests override it.
    static Handler& seam();

    // The real box, as show() builds it, without running it: for tests and screenshots.
    static void configure(QMessageBox& box, const MessageRequest& request);
};

}  // namespace corvilo::platform
