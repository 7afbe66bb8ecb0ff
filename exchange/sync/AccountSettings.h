#pragma once

#include <QStringList>
#include <optional>

#include "Result.h"
#include "SyncAccount.h"

namespace corvilo::sync {

// The sync accounts, in CorviloExchange's settings file under the XDG configuration
// folder (usually ~/.config/corvilo/CorviloExchange.conf): addresses, user names and
// accepted fingerprints, never a password.
class AccountSettings {
public:
    QStringList names() const;
    std::optional<SyncAccount> find(const QString& name) const;
    platform::Result save(const SyncAccount& account);
    platform::Result remove(const QString& name);

    // Why a name cannot name an account, or nothing when it can: letters, digits, ".",
    // "-" and "_", at most 64 of them.
    static std::optional<QString> invalidName(const QString& name);
};

}  // namespace corvilo::sync
