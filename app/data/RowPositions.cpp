/*
 * Answers which rowid stands at a position and which position a rowid has, even while the
 * in-memory map covers only the lowest rowids. reset() takes the count and bounds from the store,
 * extend() moves the border unmappedFrom_ upward, and lookups beyond that border query the store
 * instead. inserted() and removedAt() adjust the count, last rowid and map after a stored change.
 */
#include "RowPositions.h"

#include <limits>

namespace corvilo::data {

using platform::Result;

Result RowPositions::reset() {
    clear();
    ContactStore::RowIdRange range;
    if (Result read = store_.readRowIdRange(range); !read) return read;
    count_ = range.count;
    last_ = range.last;
    if (range.dense()) {
        map_.assignDense(range.first, range.count);
        return Result::success();
    }
    complete_ = false;
    unmappedFrom_ = range.first;
    map_.prepare(range.first, range.last, range.count);
    return Result::success();
}

void RowPositions::clear() {
    map_.clear();
    count_ = 0;
    last_ = 0;
    unmappedFrom_ = 0;
    complete_ = true;
}

Result RowPositions::extend(std::int64_t rows) {
    if (complete_) return Result::success();
    std::int64_t read = 0;
    RowId next = unmappedFrom_;
    const Result scanned = store_.readRowIdsFrom(unmappedFrom_, rows, [&](RowId rowid) {
        map_.insert(rowid);
        next = rowid;
        ++read;
    });
    if (!scanned) return scanned;
    if (read > 0) unmappedFrom_ = next == std::numeric_limits<RowId>::max() ? next : next + 1;
    // Fewer rows than asked for means the scan ran out; the comparison with count_ spares a
    // further, empty slice when the rows end exactly with this one.
    complete_ = read < rows || map_.size() >= count_;
    return Result::success();
}

std::optional<RowId> RowPositions::rowidAt(std::int64_t position, Result* error) const {
    if (error) *error = Result::success();
    if (position < 1 || position > count_) return std::nullopt;
    if (position <= map_.size()) return map_.rowidAt(position);
    if (position == count_) return last_;
    // Among the rows not mapped yet: counted from the mapped part or back from the end,
    // whichever is nearer.
    const std::int64_t afterMapped = position - map_.size() - 1;
    // With 100 of 1000 rows mapped, position 103 lies 2 rows past the first unmapped one and 897
    // before the last, so the store counts forward from unmappedFrom_.
    const std::int64_t beforeEnd = count_ - position;
    if (afterMapped <= beforeEnd) {
        return store_.rowIdAtOffset(unmappedFrom_, afterMapped, SearchDirection::Forward, error);
    }
    return store_.rowIdAtOffset(last_, beforeEnd, SearchDirection::Backward, error);
}

std::optional<std::int64_t> RowPositions::positionOf(RowId rowid, Result* error) const {
    if (error) *error = Result::success();
    if (isMapped(rowid)) return map_.positionOf(rowid);
    if (rowid > last_) return std::nullopt;
    if (rowid == last_) return count_;
    return map_.size() + store_.countBetween(unmappedFrom_, rowid, error) + 1;
}

void RowPositions::inserted(RowId rowid) {
    if (count_ == 0) {
        map_.assignDense(rowid, 1);
        count_ = 1;
        last_ = rowid;
        complete_ = true;
        return;
    }
    // A row beyond the border is only counted here; extend() maps it when its scan gets there.
    if (isMapped(rowid)) map_.insert(rowid);
    ++count_;
    if (rowid > last_) last_ = rowid;
}

void RowPositions::removedAt(std::int64_t position, RowId rowid) {
    if (position <= map_.size()) map_.removeAt(position);
    --count_;
    if (count_ == 0) {
        clear();
        return;
    }
    if (rowid == last_) {
        // The row has already left the store, so offset 0 backward from its rowid gives the next
        // lower one.
        if (const auto before = store_.rowIdAtOffset(rowid, 0, SearchDirection::Backward))
            last_ = *before;
    }
    if (map_.size() >= count_) complete_ = true;
}

}  // namespace corvilo::data
