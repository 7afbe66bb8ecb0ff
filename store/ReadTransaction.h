#pragma once

#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;

// A read transaction for the life of the object, so that several queries see one state of
// a file that another program may be changing between them. Inside a transaction that is
// already open it does nothing: that one gives the snapshot.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteDatabase& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    // Whether the transaction could be started; the reason in the program's words if not.
    const platform::Result& result() const { return result_; }

private:
    SqliteDatabase& db_;
    platform::Result result_ = platform::Result::success();
    bool owned_ = false;
};

}  // namespace corvilo::data
