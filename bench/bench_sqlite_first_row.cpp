// The floor under the whole program's start-up: plain SQLite opening the data file, counting
// its rows and reading the first one, as a process of its own that links nothing else.
// Prints what bench_startup reads from the program: "painted 資料: 1 of N", then "settled".

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_FILE\n", argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* first = nullptr;
    long long rows = -1;
    bool firstRead = false;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM data", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    if (sqlite3_prepare_v2(db, "SELECT * FROM data ORDER BY rowid LIMIT 1", -1, &first, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(first) == SQLITE_ROW) {
        firstRead = sqlite3_column_count(first) == 9;
    }
    sqlite3_finalize(count);
    sqlite3_finalize(first);
    sqlite3_close(db);
    if (rows < 0 || !firstRead) return 1;
    std::printf("painted 資料: 1 of %lld\nsettled\n", rows);
    return 0;
}
