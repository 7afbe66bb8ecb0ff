#pragma once

#include <QUrl>
#include <memory>
#include <vector>

#include "CardLink.h"
#include "FileStamp.h"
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

    // The file's header as the account's last sync that found nothing to send left it; while
    // the header still shows it, no program has written to the file since.
    platform::Result loadSettled(const QString& account,
                                 std::optional<data::FileStamp>* found) const;
    platform::Result saveSettled(const QString& account, const data::FileStamp& stamp);

    platform::Result loadLinks(const QString& account, std::vector<CardLink>* links) const;
    // The links an upload plan may act on: those of contacts deleted here, of cards not
    // yet sent, and of the contacts marked changed.
    platform::Result loadPlanLinks(const QString& account, std::vector<CardLink>* links) const;
    // The links of contacts deleted here whose card's version is not known, and those of
    // cards written that the server has not listed since.
    platform::Result loadUnsureLinks(const QString& account, std::vector<CardLink>* links) const;
    platform::Result saveLink(const QString& account, const CardLink& link);

    // The contacts added or changed here (by any program: triggers on `data` mark them) that
    // may differ from the card last agreed on, or have none. A contact leaves the set once
    // an upload plan found it agreed.
    platform::Result loadChanged(const QString& account, std::vector<data::RowId>* contacts) const;
    platform::Result setChanged(const QString& account, data::RowId contact, bool changed);
    platform::Result markAllChanged(const QString& account);
    platform::Result clearAllChanged(const QString& account);
    platform::Result removeLink(const QString& account, const QString& path);

private:
    platform::Result failure(const char* what) const;
    // Whether the count `sql` gives for `name` (its first parameter) is not zero.
    platform::Result countsAny(const char* sql, const char* name, bool* any) const;
    // Adds the column `name` to an older file's sync_card.
    platform::Result ensureColumn(const char* name, const char* definition);
    // Creates the trigger `name` with `sql` unless the file has it (true in `created` then).
    platform::Result ensureTrigger(const char* name, const char* sql, bool* created);
    // The statement of `sql`, prepared once and kept in `slot` for the writes that come
    // by the thousand in one sync.
    data::SqliteStatement& cached(std::unique_ptr<data::SqliteStatement>& slot, const char* sql);
    // The links `sql` selects, the account bound as its first parameter.
    platform::Result readLinks(const QString& account, const QByteArray& sql,
                               std::vector<CardLink>* links) const;

    data::SqliteDatabase& db_;
    std::unique_ptr<data::SqliteStatement> saveLink_;
    std::unique_ptr<data::SqliteStatement> removeLink_;
    std::unique_ptr<data::SqliteStatement> markChanged_;
    std::unique_ptr<data::SqliteStatement> clearChanged_;
};

}  // namespace corvilo::sync
