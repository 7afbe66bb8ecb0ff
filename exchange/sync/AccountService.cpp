/*
 * Joins the account settings, the keyring, the DAV transport and the sync engine into the
 * operations on an account. Adding and removing touch two stores that cannot change together, so
 * the steps run in a fixed order, and a failed step ends the operation or is undone. Searching and
 * syncing both build a transport from the account plus a password passed in separately, then put a
 * CardDavClient on top. What the transport learns about Basic authentication flows back into the
 * account, so that a later run can start with it.
 */
#include "AccountService.h"

#include <QFileInfo>

#include "AccountSettings.h"
#include "CardDavBook.h"
#include "SecretStore.h"
#include "SyncEngine.h"
#include "VCardWireFormat.h"

namespace corvilo::sync {

// The password is a separate argument because SyncAccount is what gets written to the settings
// file. Transport settings not assigned here keep their defaults.
DavTransport::Settings AccountService::transportSettings(const SyncAccount& account,
                                                         const QString& password) {
    DavTransport::Settings settings;
    settings.user = account.user;
    settings.password = password;
    settings.acceptedFingerprint = account.fingerprint;
    settings.allowInsecure = account.allowInsecure;
    settings.origin = account.server;
    settings.allowedOrigins = account.allowedOrigins;
    settings.basicKnown = account.basicKnown;
    return settings;
}

std::optional<QString> AccountService::invalidAddress(const QUrl& url) {
    if (url.userName().isEmpty() && url.password().isEmpty()) return std::nullopt;
    return QStringLiteral(
        "網址裡不可以含有使用者名稱或密碼，那樣會把密碼寫進設定檔。請從網址拿掉它們，"
        "改以 --user 指定使用者名稱、以 --password-stdin 從標準輸入提供密碼"
        "（在視窗中請填在「使用者名稱」與「密碼」欄）。");
}

// Changes `account` in place but saves nothing: the caller has to pass it to add() for the agreed
// origins and the Basic hint to last.
DavOutcome AccountService::discover(SyncAccount& account, const QString& password,
                                    QList<AddressBookInfo>* books, const QUrl& start,
                                    const DavTransport::OriginApproval& approval) {
    DavTransport transport(transportSettings(account, password));
    // Origins the user agrees to during the search are kept with the account.
    transport.setOriginApproval([&account, &approval](const QUrl& given, const QUrl& other) {
        // Without an approval function the answer is no, so a search that cannot ask the user does
        // not leave the origins already allowed.
        if (!approval || !approval(given, other)) return false;
        // Agreeing to the same origin twice must not list it twice in the settings.
        if (!account.allowedOrigins.contains(DavTransport::originText(other)))
            account.allowedOrigins.append(DavTransport::originText(other));
        return true;
    });
    CardDavClient client(transport);
    const DavOutcome outcome = client.discover(start.isEmpty() ? account.server : start, books);
    // Taken over whatever the outcome, so a failed search may still change the account.
    account.basicKnown = transport.basicLearnt();
    return outcome;
}

// Both checks come before the keyring is touched, so a refused name or address leaves nothing to
// undo.
platform::Result AccountService::add(const SyncAccount& account, const QString& password) {
    if (const auto why = AccountSettings::invalidName(account.name))
        return platform::Result::failure(*why);
    if (const auto why = invalidAddress(account.server)) return platform::Result::failure(*why);
    // An edited account's password, put back should its settings not be saved; a new one
    // has none worth keeping (a password the settings do not know belongs to nothing).
    std::optional<QString> before;
    // The keyring has to be read before store() overwrites the old password. A lookup that fails
    // ends the call here: taken for "no password", it would make passwordPutBack() delete the one
    // the account had.
    if (AccountSettings().find(account.name)) {
        platform::Result asked = platform::Result::success();
        before = platform::SecretStore::lookup(account.name, &asked);
        if (!asked) return asked;
    }
    // Password first, settings second: if the keyring refuses, the settings still describe the
    // account as it was.
    if (platform::Result stored = platform::SecretStore::store(account.name, password); !stored)
        return stored;
    const platform::Result saved = AccountSettings().save(account);
    if (saved) return saved;
    return passwordPutBack(account.name, before, saved);
}

// Settings that could not be saved leave the keyring as it was before: the password of an
// account that the settings do not know would be kept for nothing.
platform::Result AccountService::passwordPutBack(const QString& name,
                                                 const std::optional<QString>& before,
                                                 const platform::Result& failure) {
    // No earlier password means the one just stored is removed; otherwise the earlier one is
    // written over it. The method returns a failure even when this succeeds, because the account
    // was still not saved.
    const platform::Result undone =
        before ? platform::SecretStore::store(name, *before) : platform::SecretStore::remove(name);
    if (!undone) {
        return platform::Result::failure(QStringLiteral("%1\n剛存入密碼保管服務的密碼也無法撤回:%2")
                                             .arg(failure.error(), undone.error()));
    }
    return platform::Result::failure(failure.error() +
                                     (before ? QStringLiteral("\n帳號的密碼維持原來的。")
                                             : QStringLiteral("\n密碼沒有留在密碼保管服務裡。")));
}

// Each step runs only if the one before it succeeded, and the settings go last: while they remain,
// find() still knows the account and a failed removal can be repeated.
platform::Result AccountService::remove(const QString& name, const QString& dataFile) {
    AccountSettings settings;
    if (!settings.find(name))
        return platform::Result::failure(QStringLiteral("沒有名為「%1」的帳號。").arg(name));
    platform::Result result = platform::Result::success();
    if (QFileInfo(dataFile).isFile()) {
        data::ContactStore store;
        result = store.open(dataFile);
        if (result) result = SyncEngine::forget(store, name);
        store.close();
    }
    if (result) result = platform::SecretStore::remove(name);
    if (result) result = settings.remove(name);
    return result;
}

// The caller keeps `store` open for the whole run. `account` is not changed, so a new Basic hint
// reaches the settings file but not the caller's copy.
platform::Result AccountService::sync(const SyncAccount& account, data::ContactStore& store,
                                      SyncSummary* summary,
                                      const std::function<void(const QString&)>& progress,
                                      SyncPhases* phases, bool allowMassDelete) {
    platform::Result error = platform::Result::success();
    const auto password = platform::SecretStore::lookup(account.name, &error);
    markPhase(phases, QStringLiteral("keyring"));
    if (!error) return error;
    // Reached only when the keyring answered: a keyring that could not be asked has already
    // returned its own error above.
    if (!password) {
        return platform::Result::failure(
            QStringLiteral("密碼保管服務裡沒有這個帳號的密碼，請重新新增帳號。"));
    }
    // Each object here works on the one before it, and CardDavBook holds a plain reference to the
    // client, so this order of declaration keeps them alive until the engine is gone.
    DavTransport transport(transportSettings(account, *password));
    CardDavClient client(transport);
    CardDavBook book(client, account.book);
    SyncEngine engine(store, book, vcardWireFormat(), account.name);
    if (progress) engine.setProgress(progress);
    engine.setPhases(phases);
    engine.setAllowMassDelete(allowMassDelete);
    const platform::Result result = engine.run(summary);
    // Done after a failed run too, since the server may have shown its authentication scheme
    // before the failure.
    rememberBasic(account, transport.basicLearnt());
    return result;
}

// Works in both directions: a hint that no longer holds is cleared as well. The unchanged case
// returns early, so an ordinary sync does not rewrite the settings file.
void AccountService::rememberBasic(const SyncAccount& account, bool basic) {
    if (basic == account.basicKnown) return;
    // Only a hint for the next run's first request: a settings file that cannot be written
    // costs that run one round trip, nothing more.
    SyncAccount updated = account;
    updated.basicKnown = basic;
    (void)AccountSettings().save(updated);
}

}  // namespace corvilo::sync
