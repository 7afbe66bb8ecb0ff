#pragma once

#include <QString>
#include <cstdint>

#include "ContactRecord.h"

namespace corvilo::bench {

using data::ContactRecord;

// Data files of realistic contacts for the benchmarks, made with SQLite directly.
//
// Row r (its rowid, counted from 1) holds contact(r, rows): Chinese and English names, sex,
// birthday, a Taiwanese address, a phone number, an e-mail address, often an ICQ number
// and sometimes a remark, drawn from a generator seeded by r, so every run and every
// benchmark sees the same file. Exactly one row, farRowid(rows), holds the far contact
// (farName(), farEmail()); missingName() and missingEmail() occur in no row.
class BenchDatabase {
public:
    // Which rowids a file leaves out, as after deletes.
    enum class Deletes { None, EveryTenth, RandomThird };

    // The path of a data file with the shipped schema and `rows` contacts. With gaps, every
    // rowid divisible by 10 is missing, as after deleting every 10th row: the file then
    // holds rows - rows / 10 contacts. Each file is made once per process, in a temporary
    // folder removed at exit; benchmarks in one process share it, so one that adds or
    // deletes rows should leave the row count as it found it. With CORVILO_BENCH_DATA set
    // to a folder, the files are made there once and copied from there in later runs.
    static QString make(int rows, bool gaps);

    // Writes a file like make()'s at `path`, making its folder and replacing a file there,
    // for a benchmark that runs the program over the data file where the program looks for
    // it. Not shared: each call writes anew. False when it could not be made.
    //
    // Every file is left as a save in the program leaves it, its count kept in the file,
    // unless `countKept` is false: then it is as another program left it, and an open counts
    // its rows.
    static bool makeAt(const QString& path, int rows, Deletes deletes = Deletes::None,
                       bool countKept = true);

    // A file like make()'s whose deletes took a random three in ten rows (the same ones in
    // every run), never row 1 nor the far contact; and how many rows it holds.
    static QString makeRandomlyDeleted(int rows);
    static std::int64_t randomlyDeletedCount(int rows);

    // The contact stored at a rowid of the file made for `rows`.
    static ContactRecord contact(std::int64_t rowid, int rows);

    // The rowid of the far contact: nine tenths of the way through, never a gap.
    static std::int64_t farRowid(int rows) { return rows - rows / 10 + 1; }
    static QString farName() { return QStringLiteral("司徒遠航"); }
    static QString farEmail() { return QStringLiteral("far.away@corvilo.example"); }
    static QString missingName() { return QStringLiteral("查無此人"); }
    static QString missingEmail() { return QStringLiteral("nobody@nowhere.example"); }
};

}  // namespace corvilo::bench
