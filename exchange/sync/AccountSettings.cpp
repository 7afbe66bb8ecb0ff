/*
 * Reads and writes sync accounts as groups of a QSettings file, one group per account name beneath
 * a common accounts group. Each operation opens the settings afresh and keeps no state between
 * calls. A change follows a fixed path: the name is checked, the file is made private, the values
 * are set, and the result of writing them is asked for. Names are checked because they become
 * group names in the file.
 */
#include "AccountSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <cerrno>

#include "ExchangeSettings.h"
#include "PrivateFolders.h"
#include "SystemError.h"

namespace corvilo::sync {

using platform::Result;

namespace {

const QString kGroup = data::ExchangeSettings::accountsGroup();

std::unique_ptr<QSettings> openSettings() {
    return data::ExchangeSettings::open();
}

// The file made the owner's alone before anything is written to it: QSettings replaces it
// by a new file that takes the old one's mode.
Result madePrivate(const QString& fileName) {
    // A missing file is created with owner-only permissions from the start, so it is at no moment
    // open to others. NewOnly makes the open fail, and the change with it, if the file has
    // appeared since the check.
    QFile file(fileName);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Result::failure(
            QStringLiteral("無法建立設定檔 %1:%2").arg(fileName, file.errorString()));
    }
    file.close();
    if (!platform::PrivateFolders::restrictFile(fileName)) {
        return Result::failure(
            QStringLiteral("設定檔 %1 無法設為只有你能讀寫,所以沒有儲存(它記著伺服器與使用者"
                           "名稱)。請把設定資料夾放在支援檔案權限的磁碟上。原因:%2")
                .arg(fileName, platform::SystemError::describe(errno)));
    }
    return Result::success();
}

// The settings name the servers and the user names: the folder made for them and the file
// are their owner's alone. Checked before a change is made, as QSettings writes its changes
// when it is closed, whatever it was told before.
Result writable(const QSettings& settings) {
    // The folder comes first because the file is created inside it. Its result is not looked at
    // here; a folder that is still missing shows up as a file that cannot be created.
    platform::PrivateFolders::make(QFileInfo(settings.fileName()).absolutePath());
    return madePrivate(settings.fileName());
}

// setValue() and remove() report nothing themselves, so the changes are forced out here and the
// status is asked for.
Result written(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return Result::failure(QStringLiteral("無法寫入設定檔 ") + settings.fileName());
    }
    return Result::success();
}

}  // namespace

// Letters and digits of any script pass. "/" must stay out because QSettings reads it as a
// separator between groups: "a/b" would be a group b inside a. "." and ".." consist of allowed
// characters and so need their own test. The message quotes at most 80 characters of a refused
// name.
std::optional<QString> AccountSettings::invalidName(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[\\p{L}\\p{N}._-]{1,64}$"));
    if (allowed.match(name).hasMatch() && name != u"." && name != u"..") return std::nullopt;
    return QStringLiteral(
               "帳號名稱「%1」無效：只能用字母、數字、「.」、「-」與「_」，最多 64 個字。")
        .arg(name.left(80));
}

// The order is that of QString comparison, which is case-sensitive: "Work" comes before "home".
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
    // Needed to tell an unknown account from a sparse one: reading keys of a missing group would
    // quietly give an account with empty fields.
    if (!settings->childGroups().contains(name)) return std::nullopt;
    settings->beginGroup(name);
    SyncAccount account;
    account.name = name;
    account.server = QUrl(settings->value(QStringLiteral("server")).toString());
    account.book = QUrl(settings->value(QStringLiteral("book")).toString());
    account.user = settings->value(QStringLiteral("user")).toString();
    account.fingerprint = settings->value(QStringLiteral("fingerprint")).toString();
    // A missing key reads as false, so an account is insecure only where the file says so.
    account.allowInsecure = settings->value(QStringLiteral("allowInsecure"), false).toBool();
    account.allowedOrigins = settings->value(QStringLiteral("allowedOrigins")).toStringList();
    account.basicKnown = settings->value(QStringLiteral("basicAuthentication"), false).toBool();
    return account;
}

// An existing account of that name is overwritten, with each of these keys set anew. The caller
// must therefore pass a complete account, not just the fields that changed.
Result AccountSettings::save(const SyncAccount& account) {
    if (const auto why = invalidName(account.name)) return Result::failure(*why);
    auto settings = openSettings();
    if (Result ready = writable(*settings); !ready) return ready;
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

// Succeeds for a valid name that has no account, as QSettings ignores the removal of a missing
// key.
Result AccountSettings::remove(const QString& name) {
    if (const auto why = invalidName(name)) return Result::failure(*why);
    auto settings = openSettings();
    if (Result ready = writable(*settings); !ready) return ready;
    settings->beginGroup(kGroup);
    // Takes the group with all its keys. An empty name would make QSettings remove everything in
    // the current group, here all accounts; the name check above rules that out.
    settings->remove(name);
    settings->endGroup();
    return written(*settings);
}

}  // namespace corvilo::sync
