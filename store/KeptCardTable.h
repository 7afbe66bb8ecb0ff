#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;
class SqliteStatement;

// Each contact's whole vCard, as last agreed with the server it syncs with or as the file
// it came from gave it, in the table `contact_card` beside `data`: the nine fields are the
// phone book's view of a card, and what goes out again is that card. A trigger on `data`
// drops a contact's card in the transaction that deletes the contact, in any program.
// Its writes belong inside the caller's WriteTransaction, with the contact they belong to.
class KeptCardTable {
public:
    explicit KeptCardTable(SqliteDatabase& db);
    ~KeptCardTable();
    KeptCardTable(const KeptCardTable&) = delete;
    KeptCardTable& operator=(const KeptCardTable&) = delete;

    // Creates the table and its trigger when they are missing.
    platform::Result ensureSchema();
    // Nothing, without error, when the contact has no card kept (or the file no table).
    platform::Result load(std::int64_t contact, std::optional<QByteArray>* card) const;
    platform::Result save(std::int64_t contact, const QByteArray& card);
    platform::Result remove(std::int64_t contact);

    // The cards of contacts asked for in rowid order, read beside them in one pass (an
    // export of the whole book): a lookup each would cost as much again.
    class InOrder {
    public:
        explicit InOrder(SqliteDatabase& db);
        ~InOrder();
        InOrder(const InOrder&) = delete;
        InOrder& operator=(const InOrder&) = delete;
        // Nothing when the contact has no card; `contact` never less than the one before.
        std::optional<QByteArray> cardOf(std::int64_t contact);

    private:
        std::unique_ptr<SqliteStatement> query_;
        bool more_ = false;
    };

private:
    platform::Result failure(const char* what) const;
    SqliteStatement& cached(std::unique_ptr<SqliteStatement>& slot, const char* sql) const;

    SqliteDatabase& db_;
    mutable std::unique_ptr<SqliteStatement> load_;
    std::unique_ptr<SqliteStatement> save_;
    std::unique_ptr<SqliteStatement> remove_;
};

}  // namespace corvilo::data
