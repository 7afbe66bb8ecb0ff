#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "CardDavClient.h"
#include "ContactStore.h"
#include "DavTransport.h"
#include "Result.h"
#include "SyncAccount.h"
#include "SyncPhases.h"
#include "SyncSummary.h"

namespace corvilo::sync {

// Setting up an account and syncing it, as the command line and the window do it: the
// password goes to the Secret Service, the rest to the account settings.
class AccountService {
public:
    static DavTransport::Settings transportSettings(const SyncAccount& account,
                                                    const QString& password);
    // Why an address the user gave cannot be used for an account (a user name or password
    // inside it), or nothing.
    static std::optional<QString> invalidAddress(const QUrl& url);
    // The address books found from `start` (the account's server unless given). A request
    // to another origin than the server's is made only when `approval` agrees; the origins
    // it agreed to go to the account's allowed origins, and whether the server asked for
    // Basic authentication to the account too.
    static DavOutcome discover(SyncAccount& account, const QString& password,
                               QList<AddressBookInfo>* books, const QUrl& start = QUrl(),
                               const DavTransport::OriginApproval& approval = {});
    // Keeps the account: its password in the Secret Service, the rest in the settings.
    // When the settings cannot be saved, the account's password is the one it had.
    static platform::Result add(const SyncAccount& account, const QString& password);
    // Forgets the account: its sync state in the data file at `dataFile` when there is one
    // (the contacts stay, and a new account of that name starts afresh), its password in
    // the Secret Service and its settings.
    static platform::Result remove(const QString& name, const QString& dataFile);
    // One sync of the account with the data file open in `store`; its phases timed on
    // `phases` when given. Deletes here of most linked contacts, or of all, only when
    // `allowMassDelete`.
    static platform::Result sync(const SyncAccount& account, data::ContactStore& store,
                                 SyncSummary* summary,
                                 const std::function<void(const QString&)>& progress = {},
                                 SyncPhases* phases = nullptr, bool allowMassDelete = false);

private:
    static platform::Result passwordPutBack(const QString& name,
                                            const std::optional<QString>& before,
                                            const platform::Result& failure);
    // Keeps whether the server asked for Basic, for the next run's first request.
    static void rememberBasic(const SyncAccount& account, bool basic);
};

}  // namespace corvilo::sync
