#include "Telephony.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

namespace platform {

namespace {

// The one piece of global state: the seam a test installs.
Telephony::Handler& installedHandler() {
    static Telephony::Handler handler;
    return handler;
}

constexpr int kQueryTimeoutMs = 5000;

// The desktop file that handles tel: URIs, or an empty text when there is none.
QString registeredDialer() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/tel")});
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished();
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

int callThroughDesktop(const CallRequest& request) {
    if (registeredDialer().isEmpty()) return Telephony::kNoRequestRecipient;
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
