#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvilo::bench {

// Lets a benchmark look at the statements a class prepared on its own, private SQLite
// connection: once installed, every connection opened in the process is noted, and the
// statements prepared on one can be listed with their query plans and run counters.
class SqliteConnectionSpy {
public:
    struct StatementReport {
        std::string sql;
        std::string plan;             // EXPLAIN QUERY PLAN, one step per line
        long long runs = 0;           // times the statement ran to a result or its end
        long long fullScanSteps = 0;  // steps of a full table or index scan
        long long vmSteps = 0;        // virtual machine steps, all runs together
    };

    // Notes connections opened from now on.
    static void install();
    // The connection opened last, or null. Valid only while that connection is open.
    static sqlite3* lastOpened();
    // The statements prepared on `db` whose text starts with `prefix`, in text order.
    static std::vector<StatementReport> statements(sqlite3* db, std::string_view prefix);
};

}  // namespace corvilo::bench
