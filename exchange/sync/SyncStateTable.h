#pragma once

#include <QUrl>
#include <vector>

#include "CardLink.h"
#include "Result.h"

namespace corvilo::data {
class SqliteDatabase;
}

namespace corvilo::sync {

// The sync state, in tables of its own in the data file: per account its address book and
// sync token, per card its link to a contact. Its writes belong inside the caller's
// WriteTransaction, together with the contact changes they record.
class SyncStateTable {
public:
    explicit SyncStateTable(data::SqliteDatabase& db) : db_(db) {}

    // Creates the tables and the trigger on `data` when they are missing.
    platform::Result ensureSchema();
    // False without error when the file has no sync tables yet.
    bool exists() const;

    struct Account {
        QUrl book;
        QString syncToken;
    };
    platform::Result loadAccount(const QString& account, std::optional<Account>* found) const;
    platform::Result saveAccount(const QString& account, const Account& state);
    // Removes the account's state and every link of it.
    platform::Result forgetAccount(const QString& account);

    platform::Result loadLinks(const QString& account, std::vector<CardLink>* links) const;
    platform::Result saveLink(const QString& account, const CardLink& link);
    platform::Result removeLink(const QString& account, const QString& path);

private:
    platform::Result failure(const char* what) const;

    data::SqliteDatabase& db_;
};

}  // namespace corvilo::sync
