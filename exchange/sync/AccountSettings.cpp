#include "AccountSettings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "ExchangeSettings.h"
#include "PrivateFolders.h"

namespace corvilo::sync {

using platform::Result;

namespace {

const QString kGroup = data::ExchangeSettings::accountsGroup();

std::unique_ptr<QSettings> openSettings() {
    return data::ExchangeSettings::open();
}

// The settings name the servers and the user names: the folder made for them and the file
// are their owner's alone.
Result written(QSettings& settings) {
    platform::PrivateFolders::make(QFileInfo(settings.fileName()).absolutePath());
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return Result::failure(QStringLiteral("無法寫入設定檔 ") + settings.fileName());
    }
    platform::PrivateFolders::restrictFile(settings.fileName());
    return Result::success();
}

}  // namespace

std::optional<QString> AccountSettings::invalidName(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[\\p{L}\\p{N}._-]{1,64}$"));
    if (allowed.match(name).hasMatch() && name != u"." && name != u"..") return std::nullopt;
    return QStringLiteral(
               "帳號名稱「%1」無效：只能用字母、數字、「.」、「-」與「_」，最多 64 個字。")
        .arg(name.left(80));
}

QStringList AccountSettings::names() const {
    auto settings = openSettings();
    settings->beginGroup(kGroup);
    QStringList names = settings->childGroups();
    names.sort();
    return names;
}

std::optional<SyncAccount> AccountSettings::find(const QString& name) const {
    if (invalidName(name)) return std::nullopt;
    auto settings = openSettings();
    settings->beginGroup(kGroup);
    if (!settings->childGroups().contains(name)) return std::nullopt;
    settings->beginGroup(name);
    SyncAccount account;
    account.name = name;
    account.server = QUrl(settings->value(QStringLiteral("server")).toString());
    account.book = QUrl(settings->value(QStringLiteral("book")).toString());
    account.user = settings->value(QStringLiteral("user")).toString();
    account.fingerprint = settings->value(QStringLiteral("fingerprint")).toString();
    account.allowInsecure = settings->value(QStringLiteral("allowInsecure"), false).toBool();
    account.allowedOrigins = settings->value(QStringLiteral("allowedOrigins")).toStringList();
    account.basicKnown = settings->value(QStringLiteral("basicAuthentication"), false).toBool();
    return account;
}

Result AccountSettings::save(const SyncAccount& account) {
    if (const auto why = invalidName(account.name)) return Result::failure(*why);
    auto settings = openSettings();
    settings->beginGroup(kGroup);
    settings->beginGroup(account.name);
    // A password inside an address is not kept, wherever it came from.
    settings->setValue(QStringLiteral("server"), account.server.toString(QUrl::RemovePassword));
    settings->setValue(QStringLiteral("book"), account.book.toString(QUrl::RemovePassword));
    settings->setValue(QStringLiteral("user"), account.user);
    settings->setValue(QStringLiteral("fingerprint"), account.fingerprint);
    settings->setValue(QStringLiteral("allowInsecure"), account.allowInsecure);
    settings->setValue(QStringLiteral("allowedOrigins"), account.allowedOrigins);
    settings->setValue(QStringLiteral("basicAuthentication"), account.basicKnown);
    settings->endGroup();
    settings->endGroup();
    return written(*settings);
}

Result AccountSettings::remove(const QString& name) {
    if (const auto why = invalidName(name)) return Result::failure(*why);
    auto settings = openSettings();
    settings->beginGroup(kGroup);
    settings->remove(name);
    settings->endGroup();
    return written(*settings);
}

}  // namespace corvilo::sync
