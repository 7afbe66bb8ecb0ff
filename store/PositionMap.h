#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "RowIdBitmap.h"

namespace corvilo::data {

// Maps a row's position in table order (1 to size()) to its rowid and back.
//
// Rowids are kept as runs of consecutive values, so a table without gaps costs one run
// however many rows it has, and a table with gaps costs a run per gap. Lookups are binary
// searches over the runs; appending a row with the next rowid only extends the last run.
// A map prepared for many gaps close together keeps a bit per rowid instead (RowIdBitmap),
// and goes back to runs should a rowid far outside its range come.
class PositionMap {
public:
    using RowId = std::int64_t;

    void clear();
    // Empties the map for `count` rowids from `first` to `last`, to be inserted in order,
    // in whichever form takes less memory: a bit per rowid of the range, or runs with room
    // for as many as the gaps allow (reserved once, so that the map is never copied while
    // it grows; pages the runs do not fill are never touched).
    void prepare(RowId first, RowId last, std::int64_t count);
    // Replaces the map by one run of `count` rowids starting at `first`.
    void assignDense(RowId first, std::int64_t count);
    // Appends a rowid larger than every one held; a smaller one is inserted in order.
    void insert(RowId rowid);
    // Removes the row at a position; false when the position is out of range.
    bool removeAt(std::int64_t position);

    std::int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::optional<RowId> rowidAt(std::int64_t position) const;
    std::optional<std::int64_t> positionOf(RowId rowid) const;

    // Runs held; none while the map keeps a bit per rowid.
    std::size_t runCount() const { return runs_.size(); }
    bool keepsBits() const { return bitmap_ != nullptr; }
    std::size_t memoryBytes() const {
        return runs_.capacity() * sizeof(Run) + (bitmap_ ? bitmap_->memoryBytes() : 0);
    }

private:
    struct Run {
        RowId first;          // first rowid of the run
        std::int64_t length;  // rowids first .. first + length - 1
        std::int64_t before;  // rows in all earlier runs
    };

    void renumberFrom(std::size_t run);
    void insertRun(RowId rowid);
    void switchToRuns();
    std::size_t runHolding(std::int64_t position) const;

    std::vector<Run> runs_;
    std::unique_ptr<RowIdBitmap> bitmap_;  // instead of the runs, when set
    std::int64_t size_ = 0;
};

}  // namespace corvilo::data
