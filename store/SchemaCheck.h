#pragma once

#include <QString>

#include "Result.h"

namespace corvilo::data {

class SqliteDatabase;

// Whether a data file holds our table `data` and nothing that would make a write do
// something other than what it says, asked with reads only, before anything is written:
// a table with rowids (no view, no virtual table, no WITHOUT ROWID), its nine columns in
// order with TEXT affinity (none generated), no trigger on it and no conflict clause in
// its definition (ON CONFLICT REPLACE deletes other rows, IGNORE drops a save unnoticed).
// A file that fails is foreign: the failure names what is foreign.
class SchemaCheck {
public:
    // `thorough` also runs PRAGMA quick_check over the whole file (after a rollback).
    static platform::Result run(SqliteDatabase& db, bool thorough = false);

    // The SQL text with its string literals, quoted names and comments blanked out, so
    // that a keyword search sees only the statement's own words.
    static QString withoutLiterals(const QString& sql);
};

}  // namespace corvilo::data
