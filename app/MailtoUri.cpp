#include "MailtoUri.h"

#include <QUrl>

namespace corvilo {

QString MailtoUri::forAddress(const QString& address) {
    // QUrl::toPercentEncoding keeps the unreserved characters; these are the others that
    // an address may carry as they are. The comma separates addresses in a mailto URI.
    static const QByteArray keptAsTheyAre = QByteArrayLiteral("@:!$'()*+,");
    return QStringLiteral("mailto:") +
           QString::fromLatin1(QUrl::toPercentEncoding(address, keptAsTheyAre));
}

}  // namespace corvilo
