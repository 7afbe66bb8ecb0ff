#pragma once

#include <QList>
#include <functional>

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
    // The address books found from `start` (the account's server unless given).
    static DavOutcome discover(const SyncAccount& account, const QString& password,
                               QList<AddressBookInfo>* books, const QUrl& start = QUrl());
    // Keeps the account: its password in the Secret Service, the rest in the settings.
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
};

}  // namespace corvilo::sync
