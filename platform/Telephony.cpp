#include "Telephony.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

#include "SchemeHandler.h"

namespace platform {

namespace {

// The one piece of global state: the seam a test installs.
Telephony::Handler& installedHandler() {
    static Telephony::Handler handler;
    return handler;
}

int callThroughDesktop(const CallRequest& request) {
    if (SchemeHandler::defaultFor(QStringLiteral("tel")).isEmpty())
        return Telephony::kNoRequestRecipient;
    const QString uri = QString::fromLatin1(Telephony::telUri(request.destinationAddress));
    const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {uri});
    return started ? Telephony::kAccepted : Telephony::kRecipientFailed;
}

}  // namespace

int Telephony::requestMakeCall(const CallRequest& request) {
    const Handler handler = installedHandler();
    if (handler) return handler(request);
    return callThroughDesktop(request);
}

Telephony::Handler Telephony::setHandler(Handler handler) {
    Handler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

QByteArray Telephony::telUri(const QByteArray& number) {
    // A blank between digits is a visual separator; in a tel: URI that is a "-".
    QString text = QString::fromLocal8Bit(number);
    text.replace(u' ', u'-');
    return QByteArrayLiteral("tel:") + QUrl::toPercentEncoding(text, QByteArrayLiteral("+()*"));
}

}  // namespace platform
