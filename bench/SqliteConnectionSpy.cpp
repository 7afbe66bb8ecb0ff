/*
 * Catches SQLite connections as they open and reports on the statements prepared on one of them.
 * install() registers noteConnection(), which SQLite then calls for new connections, and
 * lastOpened() hands out the one noted last. statements() walks a connection's statements, has
 * queryPlan() explain those that match and reads their counters.
 */
#include "SqliteConnectionSpy.h"

#include <algorithm>

namespace corvilo::bench {

namespace {

sqlite3* lastConnection = nullptr;

// Runs for each new connection, as an automatic extension would.
int noteConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    lastConnection = db;
    // Another code would make SQLite fail the open.
    return SQLITE_OK;
}

std::string queryPlan(sqlite3* db, const char* sql) {
    sqlite3_stmt* explain = nullptr;
    const std::string text = std::string("EXPLAIN QUERY PLAN ") + sql;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &explain, nullptr) != SQLITE_OK) {
        // A failed prepare leaves explain null, so there is nothing to finalize; the message takes
        // the plan's place in the report.
        return std::string("(no plan: ") + sqlite3_errmsg(db) + ')';
    }
    std::string plan;
    while (sqlite3_step(explain) == SQLITE_ROW) {
        if (!plan.empty()) plan += '\n';
        // Column 3 of an EXPLAIN QUERY PLAN row is the readable detail; the ones before it are
        // numbers.
        plan += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3));
    }
    sqlite3_finalize(explain);
    return plan;
}

}  // namespace

void SqliteConnectionSpy::install() {
    // The cast to the generic entry type is how SQLite's own API takes the function.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&noteConnection));
}

sqlite3* SqliteConnectionSpy::lastOpened() {
    return lastConnection;
}

std::vector<SqliteConnectionSpy::StatementReport> SqliteConnectionSpy::statements(
    sqlite3* db, std::string_view prefix) {
    std::vector<StatementReport> reports;
    if (!db) return reports;
    // Listed first and explained afterwards: explaining prepares statements of its own.
    std::vector<sqlite3_stmt*> found;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        const char* sql = sqlite3_sql(statement);
        if (sql && std::string_view(sql).starts_with(prefix)) found.push_back(statement);
    }
    for (sqlite3_stmt* statement : found) {
        StatementReport report;
        report.sql = sqlite3_sql(statement);
        report.plan = queryPlan(db, report.sql.c_str());
        // The last argument 0 leaves the counter standing, so a later report covers the earlier
        // runs too.
        report.runs = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0);
        report.fullScanSteps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        report.vmSteps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
        reports.push_back(std::move(report));
    }
    std::sort(reports.begin(), reports.end(),
              [](const StatementReport& a, const StatementReport& b) { return a.sql < b.sql; });
    return reports;
}

}  // namespace corvilo::bench
