/*
 * Places a voice call by starting xdg-open with a tel: URI. requestMakeCall goes through the seam,
 * whose default handler first checks that the desktop has a tel handler.
 */
#include "Telephony.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

#include "SchemeHandler.h"

namespace corvilo::platform {

namespace {

int callThroughDesktop(const CallRequest& request) {
    if (SchemeHandler::defaultFor(QStringLiteral("tel")).isEmpty())
        return Telephony::kNoRequestRecipient;
    const QString uri = QString::fromLatin1(Telephony::telUri(request.destinationAddress));
    // True means that xdg-open was started; whether the dialer then opens is not known here.
    const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {uri});
    return started ? Telephony::kAccepted : Telephony::kRecipientFailed;
}

}  // namespace

int Telephony::requestMakeCall(const CallRequest& request) {
    return seam()(request);
}

Telephony::Handler& Telephony::seam() {
    static Handler handler(callThroughDesktop);
    return handler;
}

QByteArray Telephony::telUri(const QByteArray& number) {
    // A blank between digits is a visual separator; in a tel: URI that is a "-".
    QString text = QString::fromLocal8Bit(number);
    text.replace(u' ', u'-');
    // For example, "02 2345#6" becomes "tel:02-2345%236".
    return QByteArrayLiteral("tel:") + QUrl::toPercentEncoding(text, QByteArrayLiteral("+()*"));
}

}  // namespace corvilo::platform
