/*
 * Opens the user's settings in Qt's native format; the path, the folder and the accounts check go
 * through open() as well, so they speak of the same file.
 */
#include "ExchangeSettings.h"

#include <QFileInfo>

namespace corvilo::data {

std::unique_ptr<QSettings> ExchangeSettings::open() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("corvilo"),
                                       QStringLiteral("CorviloExchange"));
}

QString ExchangeSettings::filePath() {
    return open()->fileName();
}

QString ExchangeSettings::accountsGroup() {
    return QStringLiteral("accounts");
}

bool ExchangeSettings::hasAccounts() {
    const auto settings = open();
    settings->beginGroup(accountsGroup());
    // Either subgroups or plain keys directly under the group count as accounts.
    return !settings->childGroups().isEmpty() || !settings->childKeys().isEmpty();
}

QString ExchangeSettings::folder() {
    return QFileInfo(filePath()).path();
}

}  // namespace corvilo::data
