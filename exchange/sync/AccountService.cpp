#include "AccountService.h"

#include "AccountSettings.h"
#include "CardDavBook.h"
#include "SecretStore.h"
#include "SyncEngine.h"
#include "VCardWireFormat.h"

namespace corvilo::sync {

DavTransport::Settings AccountService::transportSettings(const SyncAccount& account,
                                                         const QString& password) {
    DavTransport::Settings settings;
    settings.user = account.user;
    settings.password = password;
    settings.acceptedFingerprint = account.fingerprint;
    settings.allowInsecure = account.allowInsecure;
    return settings;
}

DavOutcome AccountService::discover(const SyncAccount& account, const QString& password,
                                    QList<AddressBookInfo>* books, const QUrl& start) {
    DavTransport transport(transportSettings(account, password));
    CardDavClient client(transport);
    return client.discover(start.isEmpty() ? account.server : start, books);
}

platform::Result AccountService::add(const SyncAccount& account, const QString& password) {
    if (const auto why = AccountSettings::invalidName(account.name))
        return platform::Result::failure(*why);
    platform::Result result = platform::SecretStore::store(account.name, password);
    if (result) result = AccountSettings().save(account);
    return result;
}

platform::Result AccountService::sync(const SyncAccount& account, data::ContactStore& store,
                                      SyncSummary* summary,
                                      const std::function<void(const QString&)>& progress,
                                      SyncPhases* phases) {
    platform::Result error = platform::Result::success();
    const auto password = platform::SecretStore::lookup(account.name, &error);
    markPhase(phases, QStringLiteral("keyring"));
    if (!error) return error;
    if (!password) {
        return platform::Result::failure(
            QStringLiteral("密碼保管服務裡沒有這個帳號的密碼，請重新新增帳號。"));
    }
    DavTransport transport(transportSettings(account, *password));
    CardDavClient client(transport);
    CardDavBook book(client, account.book);
    SyncEngine engine(store, book, vcardWireFormat(), account.name);
    if (progress) engine.setProgress(progress);
    engine.setPhases(phases);
    return engine.run(summary);
}

}  // namespace corvilo::sync
