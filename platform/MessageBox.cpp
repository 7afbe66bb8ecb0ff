#include "MessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <utility>

namespace corvilo::platform {

namespace {

// A style number adds up three choices, as on Windows: the buttons (low bits), the icon
// (16 critical, 32 question, 48 warning, 64 information) and the default button (256: the
// second one).
constexpr int kButtonsMask = 0x0F;
constexpr int kButtonsYesNoCancel = 3;
constexpr int kButtonsYesNo = 4;
constexpr int kIconMask = 0x70;
constexpr int kDefaultSecond = 0x100;

QMessageBox::Icon iconFor(int style) {
    switch (style & kIconMask) {
        case 16:
            return QMessageBox::Critical;
        case 32:
            return QMessageBox::Question;
        case 48:
            return QMessageBox::Warning;
        case 64:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

bool isYesNo(int style) {
    return (style & kButtonsMask) == kButtonsYesNo;
}

bool isYesNoCancel(int style) {
    return (style & kButtonsMask) == kButtonsYesNoCancel;
}

// The caption of the button at `index`: the request's own, else the usual one.
QString captionOf(const MessageRequest& request, qsizetype index, const QString& usual) {
    return index < request.captions.size() ? request.captions.at(index) : usual;
}

void addYesNo(QMessageBox& box, const MessageRequest& request) {
    const bool withCancel = isYesNoCancel(request.style);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No |
                           (withCancel ? QMessageBox::Cancel : QMessageBox::NoButton));
    box.button(QMessageBox::Yes)->setText(captionOf(request, 0, QStringLiteral("是")));
    box.button(QMessageBox::No)->setText(captionOf(request, 1, QStringLiteral("否")));
    if (withCancel)
        box.button(QMessageBox::Cancel)->setText(captionOf(request, 2, QStringLiteral("取消")));
    box.setDefaultButton((request.style & kDefaultSecond) != 0 ? QMessageBox::No
                                                               : QMessageBox::Yes);
    // Windows answers Escape and the close box of a Yes/No box with No, of a box with
    // Cancel with Cancel.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
}

void addOk(QMessageBox& box) {
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("確定"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
}

// The programs break lines with CR LF, as Windows boxes expect; a label breaks on LF only.
QString displayedText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

int answerFor(const QMessageBox& box, int style) {
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked != nullptr && clicked == box.button(QMessageBox::Yes)) return kAnswerYes;
    if (clicked != nullptr && clicked == box.button(QMessageBox::No)) return kAnswerNo;
    if (clicked != nullptr && clicked == box.button(QMessageBox::Ok)) return kAnswerOk;
    if (clicked != nullptr && clicked == box.button(QMessageBox::Cancel)) return kAnswerCancel;
    // Closed some other way.
    if (isYesNoCancel(style)) return kAnswerCancel;
    return isYesNo(style) ? kAnswerNo : kAnswerOk;
}

}  // namespace

int MessageBox::show(const QString& text, int style, const QString& title) {
    return ask(text, style, {}, title);
}

int MessageBox::ask(const QString& text, int style, const QStringList& captions,
                    const QString& title) {
    MessageRequest request;
    request.text = text;
    request.style = style;
    request.title = title.isEmpty() ? QCoreApplication::applicationName() : title;
    request.captions = captions;

    // Widgets live on the GUI thread only: work running on a thread of its own has its box
    // shown there and waits for the answer. The GUI thread must keep its event loop running
    // meanwhile (BackgroundWork does), or the asking thread waits forever.
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() != application->thread()) {
        int answer = isYesNo(style) ? kAnswerNo : kAnswerOk;
        QMetaObject::invokeMethod(
            application, [&answer, &request] { answer = seam()(request); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    return seam()(request);
}

MessageBox::Handler& MessageBox::seam() {
    static Handler handler([](const MessageRequest& request) {
        QMessageBox box;
        configure(box, request);
        box.exec();
        return answerFor(box, request.style);
    });
    return handler;
}

void MessageBox::configure(QMessageBox& box, const MessageRequest& request) {
    box.setWindowTitle(request.title);
    // The texts are the program's messages, which may quote names the user typed: never
    // read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(displayedText(request.text));
    box.setIcon(iconFor(request.style));
    if (isYesNo(request.style) || isYesNoCancel(request.style)) {
        addYesNo(box, request);
    } else {
        addOk(box);
    }
}

}  // namespace corvilo::platform
