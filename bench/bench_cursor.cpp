// The record cursor at 1,000, 100,000 and 1,000,000 contacts: open, moves, Bookmark, Find,
// the save of a new record and a delete, each timed alone, with the cursor's memory and
// the query plans of its Find statements. `--rows=N[,N...]` picks the sizes.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "ContactStore.h"
#include "FindCriterion.h"
#include "MedianTable.h"
#include "PositionMap.h"
#include "RecordCursor.h"
#include "RowsOption.h"
#include "SqliteConnectionSpy.h"

namespace {

using corvilo::bench::BenchDatabase;
using corvilo::bench::MedianTable;
using corvilo::bench::SqliteConnectionSpy;
using corvilo::data::RecordCursor;
using corvilo::platform::Result;
using Clock = std::chrono::steady_clock;
namespace columns = corvilo::data;

// The table is made on first use and lives until the process ends. timed() and the cases that wait
// for events add to it, and printSummary() reads it by command name and size, so samples from
// repeated runs of one case gather in the same cell.
MedianTable& medians() {
    static MedianTable table;
    return table;
}

// fail() raises this beside marking the case in Google Benchmark, because main() needs its own
// count to choose the exit status: any value above zero ends the program with 1.
int failureCount = 0;

// A file made for one size and a cursor kept open on it for the commands that move.
struct SizeFixture {
    // Zero until fixture() fills the entry. Reports that look up fixtures() directly rely on
    // fixture() having run for that size, since indexing the map would otherwise create an empty
    // entry without a cursor.
    int rows = 0;
    QString dense;
    QString gaps;
    QString randomDeletes;  // a random three in ten rows deleted
    std::unique_ptr<RecordCursor> cursor;
    std::unique_ptr<RecordCursor> gapsCursor;  // for the delete in a file with gaps
    sqlite3* connection = nullptr;             // the cursor's own, seen through the spy
    // The fixed seed repeats the same positions in runs that execute the same cases. The generator
    // is shared by the cases of one size, so leaving a case out shifts the positions the later
    // ones draw.
    std::mt19937_64 random{20261222};

    // Positions count from 1 and both ends are included, so 900 records give 1 to 900. The cursor
    // must hold at least one record, because the distribution requires its lower bound not to
    // exceed the upper one.
    std::int64_t randomPosition(const RecordCursor& on) {
        return std::uniform_int_distribution<std::int64_t>(1, on.recordCount())(random);
    }
    std::int64_t randomPosition() { return randomPosition(*cursor); }
};

// A std::map keeps its entries in place as others are added, so the references that fixture()
// hands out stay valid while further sizes are made. main() empties the map itself, which closes
// the cursors while the application object still exists.
std::map<int, SizeFixture>& fixtures() {
    static std::map<int, SizeFixture> made;
    return made;
}

// SkipWithError() marks the case but does not leave a range-for loop over the state, so callers
// must break or return when this gives false. The constant return value lets them write the report
// and the exit as one condition.
bool fail(benchmark::State& state, const QString& what) {
    ++failureCount;
    state.SkipWithError(what.toStdString().c_str());
    return false;
}

// The message is converted and reported only when the condition is false. Callers chain these
// checks with && and ||, so a later condition may depend on an earlier one having held.
bool check(benchmark::State& state, bool condition, const char* what) {
    return condition || fail(state, QString::fromUtf8(what));
}

// A step that sets up a sample, untimed.
bool prepared(benchmark::State& state, const Result& step) {
    // A successful step passes straight through and leaves no sample, which keeps the positioning
    // before a command out of the medians.
    return step || fail(state, step.error());
}

// Times one command, records the sample and reports a failed command.
template <typename Command>
bool timed(benchmark::State& state, const std::string& name, int rows, Command&& command) {
    // Only the command runs between the two clock readings; storing the sample and building an
    // error text come afterwards. The sample is stored before the result is examined, so a command
    // that fails still leaves its time in the table, and the false returned here is what ends the
    // case.
    const auto start = Clock::now();
    const Result result = command();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The cases are registered with UseManualTime(), so Google Benchmark takes the iteration's
    // time from this call and does not count the preparation and checks around the command.
    state.SetIterationTime(seconds);
    medians().add(name, rows, seconds);
    return result
               ? true
               : fail(state, QString::fromStdString(name) + QStringLiteral(": ") + result.error());
}

// Making files and opening cursors is costly, and Google Benchmark calls a case function again for
// each repetition, so the work is done once per size. The cursor pointer marks an entry as made.
// It is set even when the open then fails, so a failed size is not tried again and usable()
// reports it to the cases.
SizeFixture& fixture(int rows) {
    SizeFixture& f = fixtures()[rows];
    if (f.cursor) return f;
    f.rows = rows;
    f.dense = BenchDatabase::make(rows, false);
    f.gaps = BenchDatabase::make(rows, true);
    f.cursor = std::make_unique<RecordCursor>();
    // The spy must be asked right after this open, since it knows just the connection opened last
    // and the cursor over the file with gaps opens another one below. Without an open dense cursor
    // the connection stays null.
    if (!f.dense.isEmpty() && f.cursor->open(f.dense))
        f.connection = SqliteConnectionSpy::lastOpened();
    f.randomDeletes = BenchDatabase::makeRandomlyDeleted(rows);
    f.gapsCursor = std::make_unique<RecordCursor>();
    // The commands after an open are timed with the map complete, as it is a moment after
    // the window shows; the opens below time record 1 without it.
    // A map that cannot be completed leaves the cursor closed: its benchmarks report it.
    if (!f.gaps.isEmpty() && f.gapsCursor->open(f.gaps) && !f.gapsCursor->completePositions())
        f.gapsCursor->close();
    return f;
}

// Besides a failed set-up this catches a case that did not restore the row count: the next case on
// that size would stop here. The file with gaps lacks each rowid divisible by 10, so 1000 rows
// must show 900 records and 1005 must show 905. isOpen() comes first, so the count is compared
// only for an open cursor.
bool usable(benchmark::State& state, const SizeFixture& f) {
    return check(state, !f.dense.isEmpty() && !f.gaps.isEmpty(),
                 "the data files could not be made") &&
           check(state, f.cursor->isOpen() && f.cursor->recordCount() == f.rows,
                 "the cursor did not open") &&
           check(state,
                 f.gapsCursor->isOpen() && f.gapsCursor->recordCount() == f.rows - f.rows / 10,
                 "the cursor over the file with gaps did not open");
}

// ---- open ---------------------------------------------------------------------------

enum class OpenedFile { Dense, EveryTenthDeleted, RandomThirdDeleted };

// All three kinds of file go through the same loop, differing in path, expected count and sample
// name. usable() does not look at the randomly deleted file, so its path is checked here as well.
void openAndRead(benchmark::State& state, int rows, OpenedFile file) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f) ||
        !check(state, !f.randomDeletes.isEmpty(), "the data files could not be made"))
        return;
    const QString& path = file == OpenedFile::Dense               ? f.dense
                          : file == OpenedFile::EveryTenthDeleted ? f.gaps
                                                                  : f.randomDeletes;
    // For 1000 rows the dense file must show 1000 records and the one with every tenth deleted
    // 900. The random deletes follow no such formula, so BenchDatabase supplies their count.
    const std::int64_t expected = file == OpenedFile::Dense ? rows
                                  : file == OpenedFile::EveryTenthDeleted
                                      ? rows - rows / 10
                                      : BenchDatabase::randomlyDeletedCount(rows);
    // Row 1 is present in all three kinds of file: 1 is not divisible by 10, and the random
    // deletes leave it out. One expected name therefore serves them all.
    const QString firstName = BenchDatabase::contact(1, rows)[columns::kCName];
    // printSummary() finds the first two of these names by their exact text to compute its ratios,
    // so a change here has to be made there too.
    const std::string name = file == OpenedFile::Dense ? "Open + read record 1"
                             : file == OpenedFile::EveryTenthDeleted
                                 ? "Open + read record 1, rowid gaps"
                                 : "Open + read record 1, random 30% deleted";
    for ([[maybe_unused]] auto _ : state) {
        // A new cursor for each sample makes the command pay for a whole open. It is destroyed at
        // the end of the pass, after timed() has read the clock, so closing the file is not part
        // of the sample.
        RecordCursor cursor;
        QString shown;
        if (!timed(state, name, rows, [&] {
                Result opened = cursor.open(path);
                shown = cursor.value(columns::kCName);
                return opened;
            })) {
            break;
        }
        if (!check(state, cursor.recordCount() == expected && shown == firstName,
                   "open read the wrong rows"))
            break;
    }
}

// The work the window does between events after an open: the whole position map.
void openAndMapAll(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    for ([[maybe_unused]] auto _ : state) {
        RecordCursor cursor;
        if (!timed(state, "Open + complete the position map, rowid gaps", rows, [&] {
                // Both steps form one sample, from the open to the last position mapped. When the
                // open fails its own error is returned and the map is not attempted.
                Result opened = cursor.open(f.gaps);
                return opened ? cursor.completePositions() : opened;
            })) {
            break;
        }
        if (!check(state, cursor.positionsComplete() && cursor.recordCount() == rows - rows / 10,
                   "the map is not complete"))
            break;
    }
}

// What any reader of all rowids pays: the yardstick for the open of a file with gaps.
Result readAllRowids(const QString& path, std::int64_t& count) {
    sqlite3* db = nullptr;
    // The yardstick uses a read-only connection of its own, so neither the cursor's cached pages
    // nor its prepared statements help or disturb it. Opening and preparing are inside the sample,
    // as they are for the cursor's open it is compared with.
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* scan = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "SELECT rowid FROM data ORDER BY rowid", -1, &scan, nullptr);
    std::int64_t sum = 0;
    count = 0;
    // The loop ends at the first step that yields no row, and is skipped when the open or the
    // prepare failed. The caller compares `count` with the expected number, which shows a scan
    // that stopped early.
    while (rc == SQLITE_OK && sqlite3_step(scan) == SQLITE_ROW) {
        sum += sqlite3_column_int64(scan, 0);
        ++count;
    }
    // Without a visible use of the sum the compiler could drop the column reads, and the loop
    // would time less than a real reader does.
    benchmark::DoNotOptimize(sum);
    // The statement has to go first, because sqlite3_close() refuses a connection that still has
    // statements. Both calls also suit the failure path: finalizing a null statement does nothing,
    // and a handle from a failed open still needs closing.
    sqlite3_finalize(scan);
    sqlite3_close(db);
    return rc == SQLITE_OK ? Result::success()
                           : Result::failure(QStringLiteral("the rowid loop failed"));
}

void plainRowidLoop(benchmark::State& state, int rows, bool gaps) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    const std::int64_t expected = gaps ? rows - rows / 10 : rows;
    // These names are also keys for printSummary(), which divides the open times by the medians
    // recorded under them. A name that matches no sample gives NaN there.
    const std::string name = gaps ? "C loop over all rowids, rowid gaps" : "C loop over all rowids";
    for ([[maybe_unused]] auto _ : state) {
        std::int64_t count = 0;
        if (!timed(state, name, rows,
                   [&] { return readAllRowids(gaps ? f.gaps : f.dense, count); }))
            break;
        if (!check(state, count == expected, "the rowid loop counted wrong")) break;
    }
}

// Reads every column of the row at `rowid` through `fetch`, adding up its bytes.
bool fetchRow(sqlite3_stmt* fetch, std::int64_t rowid, std::size_t& bytes) {
    // The statement must come in reset, since SQLite refuses to bind a parameter while a statement
    // is still being stepped. A rowid without a row leaves `found` false and reads no column.
    sqlite3_bind_int64(fetch, 1, rowid);
    const bool found = sqlite3_step(fetch) == SQLITE_ROW;
    for (int column = 0; found && column < corvilo::data::kColumnCount; ++column) {
        benchmark::DoNotOptimize(sqlite3_column_text(fetch, column));
        // The size is asked after the text, so it is the length of the UTF-8 form just produced.
        // Reading all columns matters: SQLite decodes a value when it is asked for, so a step
        // alone would cost less than showing a record.
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(fetch, column));
    }
    // The reset makes the statement ready for the next rowid and ends the read it had open. It
    // also invalidates the column texts, which is why their bytes are added up before it.
    sqlite3_reset(fetch);
    return found;
}

// What SQLite alone pays to read a row at a random rowid, the yardstick for a move.
void plainFetch(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    sqlite3* db = nullptr;
    sqlite3_stmt* fetch = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(f.dense).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        // fetchRow() reads kColumnCount columns from this statement, so the list has to supply
        // that many.
        rc = sqlite3_prepare_v2(db,
                                "SELECT CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK "
                                "FROM data WHERE rowid = ?1",
                                -1, &fetch, nullptr);
    }
    if (check(state, rc == SQLITE_OK, "the plain fetch could not start")) {
        for ([[maybe_unused]] auto _ : state) {
            // A position serves as a rowid here because the dense file numbers its rows from 1
            // without a gap, so position 437 is rowid 437. That holds until the Delete case takes
            // random rows out of the file, which is why this case is registered before it.
            const std::int64_t rowid = f.randomPosition();
            std::size_t bytes = 0;
            if (!timed(state, "C fetch of a row at a random rowid", rows, [&] {
                    return fetchRow(fetch, rowid, bytes)
                               ? Result::success()
                               : Result::failure(QStringLiteral("no such rowid"));
                })) {
                break;
            }
            benchmark::DoNotOptimize(bytes);
        }
    }
    // Reached on success and on each kind of failure after the open attempt, since the loop is
    // left with break and not with return.
    sqlite3_finalize(fetch);
    sqlite3_close(db);
}

// ---- moves --------------------------------------------------------------------------

void moveNext(benchmark::State& state, int rows) {
    // Starting in the middle, at 500 for 1000 rows, lets many moves run before the end is reached.
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    if (!prepared(state, cursor.setBookmark(std::max<std::int64_t>(1, rows / 2)))) return;
    for ([[maybe_unused]] auto _ : state) {
        // From the last record a further move would pass the end, so the cursor goes back to the
        // first one outside the timing. For 1000 rows, 500 moves lead from 500 to 1000, and the
        // next sample runs from 1 to 2.
        if (cursor.bookmark() == rows && !prepared(state, cursor.moveFirst())) break;
        // The bookmark is read through without a test, which relies on the cursor standing on a
        // record: the start position, the wrap above and the check below see to that.
        const std::int64_t before = *cursor.bookmark();
        if (!timed(state, "MoveNext", rows, [&] { return cursor.moveNext(); })) break;
        if (!check(state, cursor.bookmark() == before + 1, "MoveNext went astray")) break;
    }
}

void movePrevious(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    if (!prepared(state, cursor.setBookmark(std::max<std::int64_t>(1, rows / 2)))) return;
    for ([[maybe_unused]] auto _ : state) {
        // The mirror of the wrap in moveNext(): at record 1 the cursor jumps to the last one,
        // untimed, so the timed command has a record before it to go to.
        if (cursor.bookmark() == 1 && !prepared(state, cursor.moveLast())) break;
        const std::int64_t before = *cursor.bookmark();
        if (!timed(state, "MovePrevious", rows, [&] { return cursor.movePrevious(); })) break;
        if (!check(state, cursor.bookmark() == before - 1, "MovePrevious went astray")) break;
    }
}

void moveFirstOrLast(benchmark::State& state, int rows, bool last) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    for ([[maybe_unused]] auto _ : state) {
        // A random start before each sample gives the command a real way to go. Repeating
        // MoveFirst or MoveLast alone would time a move to the record already shown.
        if (!prepared(state, cursor.setBookmark(f.randomPosition()))) break;
        if (!timed(state, last ? "MoveLast" : "MoveFirst", rows,
                   [&] { return last ? cursor.moveLast() : cursor.moveFirst(); })) {
            break;
        }
        if (!check(state, cursor.bookmark() == (last ? rows : 1), "MoveFirst/MoveLast went astray"))
            break;
    }
}

void setBookmark(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    for ([[maybe_unused]] auto _ : state) {
        // The target is drawn before the clock starts, so the sample holds no random number
        // generation, and the same value then serves the check.
        const std::int64_t target = f.randomPosition();
        if (!timed(state, "Bookmark = random position", rows,
                   [&] { return cursor.setBookmark(target); }))
            break;
        if (!check(state, cursor.bookmark() == target, "Bookmark went astray")) break;
    }
}

// ---- Find ---------------------------------------------------------------------------

void findFar(benchmark::State& state, int rows, const char* column, const QString& value) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    // The criterion is built once, before the loop, so its construction is not in the samples;
    // what the cursor does with the text on each call is.
    const QString criterion =
        corvilo::data::FindCriterion::build(QString::fromLatin1(column), value);
    const std::string name = std::string("Find far match (") + column + ")";
    for ([[maybe_unused]] auto _ : state) {
        // Each search has to begin at record 1, or the second would start on the match itself. For
        // 1000 rows the far row is rowid 1000 - 100 + 1 = 901, so the search passes 900 records
        // whichever column it looks at.
        if (!prepared(state, cursor.moveFirst())) break;
        if (!timed(state, name, rows,
                   [&] { return cursor.find(criterion, RecordCursor::Direction::Forward); })) {
            break;
        }
        // The position can be compared with a rowid because the dense file has no gaps at this
        // point. The name is compared as well, also when the search was by e-mail, to show that
        // the matching record was loaded.
        if (!check(state,
                   cursor.bookmark() == BenchDatabase::farRowid(rows) &&
                       cursor.value(columns::kCName) == BenchDatabase::farName(),
                   "Find missed the far row")) {
            break;
        }
    }
}

void findNothing(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    const QString criterion =
        corvilo::data::FindCriterion::build(QStringLiteral("cname"), BenchDatabase::missingName());
    for ([[maybe_unused]] auto _ : state) {
        if (!prepared(state, cursor.setBookmark(f.randomPosition()))) break;
        bool atEof = false;
        if (!timed(state, "Find no match (forward, then back from EOF)", rows, [&] {
                // One sample covers both searches: the forward one runs off the end, and the
                // backward one then starts from there and runs off the beginning. EOF has to be
                // noted in between, because the second search leaves that state.
                Result forward = cursor.find(criterion, RecordCursor::Direction::Forward);
                atEof = cursor.eof();
                return forward ? cursor.find(criterion, RecordCursor::Direction::Backward)
                               : forward;
            })) {
            break;
        }
        if (!check(state, atEof && cursor.bof(),
                   "Find without a match did not end at EOF, then BOF"))
            break;
    }
}

// What the window's watch for another program's change costs while nothing changes: one
// query of the file's data version, a few times a second.
void watchTick(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    for ([[maybe_unused]] auto _ : state) {
        // The call has no error to return, so the command reports success and the answer itself is
        // judged after the timing.
        bool changed = true;
        if (!timed(state, "Watch tick, nothing changed elsewhere", rows, [&] {
                changed = cursor.changedElsewhere();
                return Result::success();
            }))
            break;
        if (!check(state, !changed, "the file counted as changed elsewhere")) break;
    }
}

// ---- changes ------------------------------------------------------------------------

Result fillNewRecord(RecordCursor& cursor, const corvilo::data::ContactRecord& values) {
    // The first column refused ends the loop and its error goes to the caller. The new record is
    // then still unsaved, since update() is left to the caller.
    for (int column = 0; column < corvilo::data::kColumnCount; ++column) {
        if (Result set = cursor.setValue(column, values[column]); !set) return set;
    }
    return Result::success();
}

// Adds a row outside the timing, so that a benchmark that deletes leaves the size as it was.
Result addRow(RecordCursor& cursor, const corvilo::data::ContactRecord& values) {
    // A step runs only if the one before it succeeded, so the result returned is the first error,
    // or the outcome of update() when the fields were accepted.
    Result result = cursor.addNew();
    if (result) result = fillNewRecord(cursor, values);
    if (result) result = cursor.update();
    return result;
}

void saveNewRecord(benchmark::State& state, int rows) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = *f.cursor;
    // The values come from one row past the file's own, and the name is replaced by a fixed one,
    // so that the check after the save can recognise the new record.
    corvilo::data::ContactRecord values = BenchDatabase::contact(rows + 1, rows);
    values[columns::kCName] = QStringLiteral("新朋友");
    for ([[maybe_unused]] auto _ : state) {
        if (!timed(state, "Save new (AddNew, setValue, Update, reload on the last row)", rows, [&] {
                Result result = cursor.addNew();
                if (result) result = fillNewRecord(cursor, values);
                if (!result) return result;
                // The outcome has two parts, the save and the reload after it. The save's error is
                // returned first, as the reload's result says nothing about a row that was not
                // written.
                const RecordCursor::Reloaded saved =
                    cursor.updateThenReload(RecordCursor::Landing::last());
                return !saved.step ? saved.step : saved.reload;
            })) {
            break;
        }
        if (!check(state,
                   cursor.recordCount() == rows + 1 &&
                       cursor.value(columns::kCName) == values[columns::kCName],
                   "the saved row is not the last")) {
            break;
        }
        // The cursor stands on the record just saved, so deleting the current one restores the
        // size, untimed. Without this the count would differ from rows + 1 at the next sample, and
        // usable() would turn away the following cases.
        if (Result removed = cursor.deleteCurrent(); !removed) {
            fail(state, removed.error());
            break;
        }
    }
}

// A delete splits a run of the position map; with gaps the map has a run per gap.
void deleteRecord(benchmark::State& state, int rows, bool gaps) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    RecordCursor& cursor = gaps ? *f.gapsCursor : *f.cursor;
    // Taken once before the loop: a pass deletes one row and adds one, so this count holds again
    // at the start of the next sample.
    const std::int64_t count = cursor.recordCount();
    const corvilo::data::ContactRecord values = BenchDatabase::contact(rows + 2, rows);
    const std::string name = gaps ? "Delete + reload, rowid gaps" : "Delete + reload";
    for ([[maybe_unused]] auto _ : state) {
        // The position is drawn from the cursor in use, because the file with gaps has fewer
        // records than `rows`: for 1000 rows a position above 900 would not exist there.
        if (!prepared(state, cursor.setBookmark(f.randomPosition(cursor)))) break;
        if (!timed(state, name, rows, [&] {
                const RecordCursor::Reloaded deleted =
                    cursor.deleteThenReload(RecordCursor::Landing::first());
                return !deleted.step ? deleted.step : deleted.reload;
            })) {
            break;
        }
        if (!check(state, cursor.recordCount() == count - 1 && cursor.bookmark() == 1,
                   "Delete went astray"))
            break;
        // The row added back restores the count, not the deleted row itself. The files therefore
        // no longer match BenchDatabase::contact() row by row after this case, and cases that rely
        // on that must run earlier.
        if (Result added = addRow(cursor, values); !added) {
            fail(state, added.error());
            break;
        }
    }
}

// The map's own part of a delete in a file with gaps: the runs after the split are moved
// and renumbered, so this part grows with the number of gaps.
void mapRemoval(benchmark::State& state, int rows) {
    // No file is needed: the map is built directly, outside the timing, from the rowids a file
    // with every tenth row deleted would have. For 1000 rows that is 900 positions in 100 runs of
    // nine, where position 9 is rowid 9 and position 10 is rowid 11.
    corvilo::data::PositionMap map;
    for (std::int64_t rowid = 1; rowid <= rows; ++rowid) {
        if (rowid % 10 != 0) map.insert(rowid);
    }
    std::mt19937_64 random(11);
    for ([[maybe_unused]] auto _ : state) {
        const std::int64_t position =
            std::uniform_int_distribution<std::int64_t>(1, map.size())(random);
        // The rowid has to be looked up before the removal, as afterwards the position belongs to
        // the next row and the removed one could not be put back.
        const auto rowid = map.rowidAt(position);
        if (!timed(state, "PositionMap::removeAt alone, rowid gaps", rows, [&] {
                return map.removeAt(position) ? Result::success()
                                              : Result::failure(QStringLiteral("not removed"));
            })) {
            break;
        }
        map.insert(*rowid);  // back as it was, for the next sample
        if (!check(state, map.positionOf(*rowid) == position, "the map did not take the row back"))
            break;
    }
}

// ---- right after the open, before the map is complete ------------------------------

enum class DeletedFile { EveryTenth, RandomThird };

// A copy of a file with deletes for the commands below, which change it, so that the
// other benchmarks' files stay as their cursors mapped them.
QString copyOf(const SizeFixture& f, DeletedFile file, const QString& suffix) {
    // The suffix gives each group of cases its own copy, so one cannot disturb the other's rows.
    // An existing copy is removed first because QFile::copy() does not overwrite. An empty path
    // tells the caller that no copy was made, also when the source itself was missing.
    const QString& from = file == DeletedFile::EveryTenth ? f.gaps : f.randomDeletes;
    const QString to = from + suffix;
    QFile::remove(to);
    return QFile::copy(from, to) ? to : QString();
}

// The copy is made once per size and kind, then shared by the samples that follow. An empty entry
// counts as not made, so a failed copy is tried again at the next call.
const QString& middleCopy(SizeFixture& f, DeletedFile file) {
    static std::map<std::pair<int, DeletedFile>, QString> copies;
    QString& copy = copies[{f.rows, file}];
    if (copy.isEmpty()) copy = copyOf(f, file, QStringLiteral(".middle"));
    return copy;
}

// Added to each sample name, this keeps the two kinds of file on separate lines of the medians
// table.
std::string ofFile(DeletedFile file) {
    return file == DeletedFile::EveryTenth ? ", every 10th deleted" : ", random 30% deleted";
}

// Opens the file afresh for a sample; a failure is reported.
bool openForSample(benchmark::State& state, RecordCursor& cursor, const QString& path) {
    if (Result opened = cursor.open(path); !opened) return fail(state, opened.error());
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the events, as the window's loop would, until `done`; notes the longest the loop was
// held at once.
template <typename Done>
bool runEventsUntil(Done&& done, double& longestHeld) {
    // The condition is tested before the first round of events, so a wait that is already over
    // returns at once and leaves `longestHeld` as the caller set it. processEvents() does not
    // block for new events, so each round measures the work done in one go. After 300 seconds the
    // wait is given up, which is tested between rounds.
    const auto start = Clock::now();
    while (!done()) {
        const auto before = Clock::now();
        QCoreApplication::processEvents();
        longestHeld = std::max(longestHeld, secondsSince(before));
        if (secondsSince(start) > 300) return false;
    }
    return true;
}

// Until its row is loaded the cursor gives an empty name, and the contacts in these files have
// one, so a name that is not empty means that the row shows.
bool waitForRow(const RecordCursor& cursor, double& longestHeld) {
    return runEventsUntil([&] { return !cursor.value(columns::kCName).isEmpty(); }, longestHeld);
}

// Whether the cursor knows its position without counting. A cursor that counts every
// position before its call returns always does (this file is also built against such one,
// for the figures before).
template <typename Cursor>
bool positionKnown(const Cursor& cursor) {
    // The cursor type must be a template parameter for this to work: only then does a missing
    // member make the requirement false and drop the branch, where a fixed type would be a compile
    // error.
    if constexpr (requires { cursor.countingPosition(); }) {
        return !cursor.countingPosition();
    } else {
        return true;
    }
}

// A user who opens a large book and goes straight to its middle: Bookmark set there (as
// the grid does), read, and the window's delete there (Delete, Requery, Refresh, Bookmark
// one back), each before the position map is complete. Each sample opens the file afresh.
void middleRightAfterOpen(benchmark::State& state, int rows, DeletedFile file) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    const QString& path = middleCopy(f, file);
    if (!check(state, !path.isEmpty(), "the file could not be copied")) return;
    const std::string of = ofFile(file);
    for ([[maybe_unused]] auto _ : state) {
        RecordCursor cursor;
        if (!openForSample(state, cursor, path)) break;
        const std::int64_t count = cursor.recordCount();
        // With 900 records this is position 450, and the delete below lands on 449. Both are fixed
        // from the count at the open, before any row is touched.
        const std::int64_t middle = count / 2;
        // A second clock starts with the call, so the time until the row shows includes the call
        // itself, while timed() records the call alone.
        const auto asked = Clock::now();
        if (!timed(state, "After open: Bookmark = middle, the call" + of, rows,
                   [&] { return cursor.setBookmark(middle); }))
            break;
        // Starts at zero for this sample, and the wait raises it to the longest single round of
        // events. It stays zero when the row was already there after the call.
        double held = 0;
        const bool shown = waitForRow(cursor, held);
        medians().add("After open: Bookmark = middle, until its row shows (from the call)" + of,
                      rows, secondsSince(asked));
        medians().add("After open: longest the event loop was held meanwhile" + of, rows, held);
        if (!check(state, shown && cursor.bookmark() == middle, "the middle row did not show"))
            break;
        if (!timed(state, "After open: Bookmark read in the middle" + of, rows, [&] {
                return cursor.bookmark() == middle ? Result::success()
                                                   : Result::failure(QStringLiteral("wrong"));
            }))
            break;
        // The values are copied before the delete, because the same contact is added again at the
        // end of the sample.
        corvilo::data::ContactRecord deleted;
        for (int column = 0; column < corvilo::data::kColumnCount; ++column)
            deleted[column] = cursor.value(column);
        if (!timed(state, "After open: Delete + reload at Bookmark = k-1, middle" + of, rows, [&] {
                // Inside the command this name is the outcome of the call and hides the record
                // copied above, which addRow() uses further down.
                const RecordCursor::Reloaded deleted =
                    cursor.deleteThenReload(RecordCursor::Landing::at(middle - 1));
                // The delete, the reload and the landing on the record before are judged in that
                // order, so the error reported is that of the earliest part that failed.
                if (!deleted.step) return deleted.step;
                return !deleted.reload ? deleted.reload : deleted.landing;
            }))
            break;
        if (!check(state,
                   cursor.recordCount() == count - 1 && cursor.bookmark() == middle - 1 &&
                       !cursor.value(columns::kCName).isEmpty(),
                   "the delete in the middle went astray"))
            break;
        // All samples open the same copy, so the row count has to be restored for the next one.
        // With one row fewer each time, the samples would measure different files.
        if (Result added = addRow(cursor, deleted); !added) {
            fail(state, added.error());
            break;
        }
    }
}

// The name of the middle row in searchCopy(): no other row has it.
QString middleName() {
    return QStringLiteral("居中的人");
}

// A copy of a file with deletes whose middle row holds middleName(), changed through the
// store as the program changes a row, so that the count the file keeps still holds.
const QString& searchCopy(SizeFixture& f, DeletedFile file) {
    // The entry gets its path only after the last step has succeeded. Any failure before that
    // returns an empty path, which the caller reports, and a later call starts over with a new
    // copy.
    static std::map<std::pair<int, DeletedFile>, QString> copies;
    QString& copy = copies[{f.rows, file}];
    if (!copy.isEmpty()) return copy;
    const QString to = copyOf(f, file, QStringLiteral(".search"));
    corvilo::data::ContactStore store;
    if (to.isEmpty()) return copy;
    if (!store.open(to)) return copy;
    // The offset counts from zero and begins at the smallest possible rowid. With 900 rows it is
    // 449, which is the 450th row, and that is the position farSearchRightAfterOpen() expects from
    // recordCount() / 2.
    const auto rowid =
        store.rowIdAtOffset(std::numeric_limits<corvilo::data::RowId>::min(), store.count() / 2 - 1,
                            corvilo::data::SearchDirection::Forward);
    const auto stored = rowid ? store.read(*rowid) : std::nullopt;
    if (!stored) return copy;
    corvilo::data::ContactRecord values = *stored;
    values[columns::kCName] = middleName();
    if (store.update(*rowid, *stored, values)) copy = to;
    return copy;
}

// A user who opens a large book and at once searches for a contact in its middle: the
// search finds the row by its value and shows it; its position (the status line) follows.
// Each sample opens the file afresh.
void farSearchRightAfterOpen(benchmark::State& state, int rows, DeletedFile file) {
    SizeFixture& f = fixture(rows);
    if (!usable(state, f)) return;
    const QString& path = searchCopy(f, file);
    if (!check(state, !path.isEmpty(), "the file could not be copied")) return;
    const std::string of = ofFile(file);
    for ([[maybe_unused]] auto _ : state) {
        RecordCursor cursor;
        if (!openForSample(state, cursor, path)) break;
        const std::int64_t middle = cursor.recordCount() / 2;
        const auto asked = Clock::now();
        if (!timed(state, "After open: Find the middle row, the call" + of, rows, [&] {
                return cursor.find(columns::kCName, middleName(), RecordCursor::Direction::Forward);
            }))
            break;
        // Checked before any event runs: the search must show the row by itself, even while its
        // position is still being counted.
        if (!check(state, cursor.value(columns::kCName) == middleName(),
                   "the row found did not show at once"))
            break;
        double held = 0;
        // Only the position is waited for here. Asking for the bookmark at once would time
        // something else, so the wait uses the cursor's own answer on whether it is still
        // counting.
        const bool known = runEventsUntil([&] { return positionKnown(cursor); }, held);
        medians().add("After open: Find the middle row, until its position is known" + of, rows,
                      secondsSince(asked));
        medians().add("After open: Find the middle row, longest hold of the event loop" + of, rows,
                      held);
        if (!check(state, known && cursor.bookmark() == middle,
                   "the search found a wrong position"))
            break;
    }
}

// ---- registration -------------------------------------------------------------------

// Registers `function` once for each table size, smallest first.
template <typename Function, typename... Args>
void add(const std::string& name, const std::vector<int>& sizes, Function function, Args... args) {
    // The lambda copies its arguments because the cases run later, from RunSpecifiedBenchmarks(),
    // when this call has long returned. A repetition calls the function anew, so whatever it does
    // before its loop is repeated as well.
    for (int rows : sizes) {
        benchmark::RegisterBenchmark(
            (name + "/rows:" + std::to_string(rows)).c_str(),
            [=](benchmark::State& state) { function(state, rows, args...); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

// The order matters, as cases run in the order registered. Those that treat a position in the
// dense file as a rowid, such as PlainFetch and the Find cases, come before Delete, which takes
// out random rows and puts new ones in their place.
void registerAll(const std::vector<int>& sizes) {
    add("Open", sizes, openAndRead, OpenedFile::Dense);
    add("OpenGaps", sizes, openAndRead, OpenedFile::EveryTenthDeleted);
    add("OpenRandomDeletes", sizes, openAndRead, OpenedFile::RandomThirdDeleted);
    add("OpenGapsFullMap", sizes, openAndMapAll);
    add("RowidLoop", sizes, plainRowidLoop, false);
    add("RowidLoopGaps", sizes, plainRowidLoop, true);
    add("PlainFetch", sizes, plainFetch);
    add("MoveNext", sizes, moveNext);
    add("MovePrevious", sizes, movePrevious);
    add("MoveFirst", sizes, moveFirstOrLast, false);
    add("MoveLast", sizes, moveFirstOrLast, true);
    add("Bookmark", sizes, setBookmark);
    add("FindFarCname", sizes, findFar, "cname", BenchDatabase::farName());
    add("FindFarEmail", sizes, findFar, "email", BenchDatabase::farEmail());
    add("FindNothing", sizes, findNothing);
    add("WatchTick", sizes, watchTick);
    add("SaveNew", sizes, saveNewRecord);
    add("Delete", sizes, deleteRecord, false);
    add("DeleteGaps", sizes, deleteRecord, true);
    add("MapRemoval", sizes, mapRemoval);
    // Each sample opens the file and waits for the event loop: a few samples, not a second
    // of them.
    for (int rows : sizes) {
        for (const auto file : {DeletedFile::EveryTenth, DeletedFile::RandomThird}) {
            benchmark::RegisterBenchmark(
                (std::string(file == DeletedFile::EveryTenth ? "MiddleAfterOpenGaps"
                                                             : "MiddleAfterOpenRandomDeletes") +
                 "/rows:" + std::to_string(rows))
                    .c_str(),
                [=](benchmark::State& state) { middleRightAfterOpen(state, rows, file); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rows >= 5'000'000 ? 3 : 7);
            // The number of samples is fixed: nine at 1,000,000 rows, five from 5,000,000 on. This
            // case gets a few more than the one above. No repetitions are set, so these are all
            // the samples its medians rest on.
            benchmark::RegisterBenchmark(
                (std::string(file == DeletedFile::EveryTenth ? "FarSearchAfterOpenGaps"
                                                             : "FarSearchAfterOpenRandomDeletes") +
                 "/rows:" + std::to_string(rows))
                    .c_str(),
                [=](benchmark::State& state) { farSearchRightAfterOpen(state, rows, file); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rows >= 5'000'000 ? 5 : 9);
        }
    }
}

// ---- memory and plans ---------------------------------------------------------------

std::size_t heapInUse() {
    // Two figures are needed because the C library serves large blocks by separate mappings, which
    // the first one leaves out. A grown position map or page cache may sit in either. The sum
    // covers the whole process, so it is useful as a difference between two readings.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// On Linux the value is in KiB. It is a high-water mark that does not fall when memory is freed,
// so a reading has to be taken before the phase it should not include.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The heap an open cursor holds once it has shown a thousand rows all over the file
// (SQLite's page cache filled), and the part of it that is the position map.
std::string cursorMemory(const SizeFixture& f, const QString& path, const char* label) {
    // The first reading comes before the cursor object exists, so the object itself is counted
    // along with what it allocates.
    const std::size_t before = heapInUse();
    auto cursor = std::make_unique<RecordCursor>();
    if (!cursor->open(path) || !cursor->completePositions())
        return std::string(label) + " did not open\n";
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i) {
        if (!cursor->setBookmark(
                std::uniform_int_distribution<std::int64_t>(1, cursor->recordCount())(random)))
            return std::string(label) + " could not move\n";
    }
    const std::size_t held = heapInUse() - before;
    const auto count = static_cast<double>(cursor->recordCount());
    char line[200];
    // The field widths have to match the heading in memoryReport(), or the columns no longer line
    // up. The size passed to snprintf() cuts a longer line short instead of writing past the
    // buffer.
    std::snprintf(line, sizeof line, "%-24s %9d %10lld %12zu %10.2f %12zu %10.2f\n", label, f.rows,
                  static_cast<long long>(cursor->recordCount()), cursor->mapMemoryBytes(),
                  static_cast<double>(cursor->mapMemoryBytes()) / count, held,
                  static_cast<double>(held) / count);
    return line;
}

// The worst case for the map: no two rowids adjacent, a run per row, built the way an open
// builds it, with a count just past a power of two, where a doubling vector is emptiest.
std::string isolatedRowsReport(const std::vector<int>& sizes) {
    std::string report = "Position map alone, every other rowid gone (a run per row):\n";
    for (int rows : sizes) {
        // Ends at the largest power of two not above half of `rows`, plus one, so the highest
        // rowid stays near `rows`. For 1000 rows the loop stops at 256, since 256 * 4 is more than
        // 1000, and 257 rows are inserted with rowids 1, 3, 5 up to 513.
        std::int64_t count = 1;
        while (count * 4 <= rows) count *= 2;
        ++count;
        corvilo::data::PositionMap map;
        for (std::int64_t i = 0; i < count; ++i) map.insert(1 + 2 * i);
        char line[160];
        std::snprintf(line, sizeof line, "  %9lld rows: %12zu map bytes, %.2f B/row\n",
                      static_cast<long long>(count), map.memoryBytes(),
                      static_cast<double>(map.memoryBytes()) / static_cast<double>(count));
        report += line;
    }
    return report;
}

// Measured before the benchmarks change the files.
std::string memoryReport(const std::vector<int>& sizes) {
    char heading[200];
    std::snprintf(heading, sizeof heading, "%-24s %9s %10s %12s %10s %12s %10s\n",
                  "Memory of an open cursor", "rows made", "rows", "map bytes", "map B/row",
                  "heap bytes", "heap B/row");
    std::string report = heading;
    for (int rows : sizes) {
        // Looks the entry up without making it, so main() must have called fixture() for these
        // sizes already.
        const SizeFixture& f = fixtures()[rows];
        report += cursorMemory(f, f.dense, "  no gaps");
        report += cursorMemory(f, f.gaps, "  every 10th rowid gone");
    }
    report += "(heap: all the cursor allocated, SQLite's page cache and statements included)\n";
    return report + isolatedRowsReport(sizes);
}

// The statements are those the dense file's cursor prepared on its own connection, so that cursor
// must still be open. The prefix picks out its searches by their text and would have to follow a
// change in that text.
void printQueryPlans(const SizeFixture& f, bool withCounters) {
    std::printf("\nFind statements of the cursor over %d rows (%s)\n", f.rows,
                withCounters ? "with counters after the benchmarks" : "EXPLAIN QUERY PLAN");
    for (const auto& statement :
         SqliteConnectionSpy::statements(f.connection, "SELECT rowid FROM data WHERE")) {
        if (withCounters) {
            // A statement that was prepared but not run has nothing to show, and skipping it keeps
            // the division by the number of runs below from dividing by zero.
            if (statement.runs == 0) continue;
            std::printf(
                "  runs %6lld, full-scan steps %lld, VM steps per run %.1f: %s\n", statement.runs,
                statement.fullScanSteps,
                static_cast<double>(statement.vmSteps) / static_cast<double>(statement.runs),
                statement.sql.c_str());
        } else {
            std::printf("  %s\n    -> %s\n", statement.sql.c_str(), statement.plan.c_str());
        }
    }
}

void printSummary(const std::vector<int>& sizes, const std::string& memory, long peakAfterFiles) {
    std::printf("\n==== Record cursor: medians of single commands ====\n");
    medians().print(stdout, sizes);

    std::printf("\nOpen time / plain C loop over all rowids of the same file (medians)\n");
    for (int rows : sizes) {
        // A ratio of 0.5 means that the open took half as long as reading all rowids. When a
        // filter on the command line left either case out, its median is NaN and so is the ratio.
        const double dense = medians().median("Open + read record 1", rows) /
                             medians().median("C loop over all rowids", rows);
        const double gaps = medians().median("Open + read record 1, rowid gaps", rows) /
                            medians().median("C loop over all rowids, rowid gaps", rows);
        std::printf("  %9d rows: no gaps %.3f, with gaps %.3f\n", rows, dense, gaps);
    }

    std::printf("\n%s", memory.c_str());

    printQueryPlans(fixtures()[sizes.back()], true);
    std::printf(
        "\nPeak resident memory (ru_maxrss): %.1f MiB after making the files, %.1f MiB at the "
        "end\n",
        static_cast<double>(peakAfterFiles) / 1024, static_cast<double>(peakResidentKiB()) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    // Taken out before Google Benchmark reads the arguments, which would otherwise report the
    // option as unrecognized.
    std::vector<int> sizes = corvilo::bench::takeRowsOption(argc, argv, {1000, 100000, 1000000});
    if (sizes.empty()) {
        std::fprintf(stderr, "--rows wants sizes of at least 10 rows, e.g. --rows=1000,100000\n");
        return 2;
    }
    // An event loop, for the moves that wait for the map between events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    // Must come before the first fixture: the spy notes connections opened after this call, and
    // the query plans depend on finding the cursor's one.
    SqliteConnectionSpy::install();

    // Files and cursors are made up front for all sizes, so that the memory report can run on
    // unchanged files and a size that cannot be opened ends the program before any case has run.
    for (int rows : sizes) {
        const auto start = Clock::now();
        const SizeFixture& f = fixture(rows);
        std::printf("made %d rows (and with gaps) in %.2f s%s\n", rows,
                    std::chrono::duration<double>(Clock::now() - start).count(),
                    f.dense.isEmpty() || f.gaps.isEmpty() ? " -- the data files could not be made"
                    : f.cursor->isOpen()                  ? ""
                                                          : " -- the cursor did not open");
        if (!f.cursor->isOpen()) return 1;
    }
    // Read now because the peak can only rise later. The summary sets it against the value at the
    // end to show what the benchmarks added.
    const long peakAfterFiles = peakResidentKiB();
    printQueryPlans(fixtures()[sizes.back()], false);
    const std::string memory = memoryReport(sizes);

    registerAll(sizes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary reads run counters from the cursor's connection, so it must come before the
    // fixtures are cleared.
    printSummary(sizes, memory, peakAfterFiles);
    fixtures().clear();
    if (failureCount > 0) std::printf("\n%d benchmark(s) failed\n", failureCount);
    return failureCount > 0 ? 1 : 0;
}
