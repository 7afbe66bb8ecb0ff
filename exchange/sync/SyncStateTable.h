#pragma once

#include <QUrl>
#include <memory>
#include <vector>

#include "CardLink.h"
#include "Result.h"

namespace corvilo::data {
class SqliteDatabase;
class SqliteStatement;
}  // namespace corvilo::data

namespace corvilo::sync {

// The sync state, in tables of its own in the data file: per account its address book and
// sync token, per card its link to a contact. Its writes belong inside the caller's
// WriteTransaction, together with the contact changes they record.
class SyncStateTable {
public:
    explicit SyncStateTable(data::SqliteDatabase& db);
    ~SyncStateTable();
    SyncStateTable(const SyncStateTable&) = delete;
    SyncStateTable& operator=(const SyncStateTable&) = delete;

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
    // The statement of `sql`, prepared once and kept in `slot` for the writes that come
    // by the thousand in one sync.
    data::SqliteStatement& cached(std::unique_ptr<data::SqliteStatement>& slot, const char* sql);

    data::SqliteDatabase& db_;
    std::unique_ptr<data::SqliteStatement> saveLink_;
    std::unique_ptr<data::SqliteStatement> removeLink_;
};

}  // namespace corvilo::sync
