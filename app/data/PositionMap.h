#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvilo::data {

// Maps a row's position in table order (1 to size()) to its rowid and back.
//
// Rowids are kept as runs of consecutive values, so a table without gaps costs one run
// however many rows it has, and a table with gaps costs a run per gap. Lookups are binary
// searches over the runs; appending a row with the next rowid only extends the last run.
class PositionMap {
public:
    using RowId = std::int64_t;

    void clear();
    // Room for this many runs at once, so that a map built to that size is never copied
    // while it grows (the copy would double the memory it takes for a moment). Pages
    // the runs do not fill are never touched.
    void reserveRuns(std::size_t runs) { runs_.reserve(runs); }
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

    std::size_t runCount() const { return runs_.size(); }
    std::size_t memoryBytes() const { return runs_.capacity() * sizeof(Run); }

private:
    struct Run {
        RowId first;          // first rowid of the run
        std::int64_t length;  // rowids first .. first + length - 1
        std::int64_t before;  // rows in all earlier runs
    };

    void renumberFrom(std::size_t run);
    std::size_t runHolding(std::int64_t position) const;

    std::vector<Run> runs_;
    std::int64_t size_ = 0;
};

}  // namespace corvilo::data
