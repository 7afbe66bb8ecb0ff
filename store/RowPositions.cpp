/*
 * Translates between positions and rowids, from the map as far as it goes and otherwise by
 * counting rows in the store from the nearest known point. reset() loads the count and bounds; for
 * a file with gaps, repeated extend() calls then push the end of the map up until complete_ is
 * set. Lookups beyond the map leave anchors behind, while approach() and countToward() move one
 * separate point along in steps. Each stored insert or removal has to be reported, so that count,
 * map, last rowid and known points stay in agreement.
 */
#include "RowPositions.h"

#include <cstdlib>
#include <limits>

namespace corvilo::data {

using platform::Result;

Result RowPositions::reset() {
    // Cleared before the read, so a failed read leaves an empty object and not the rows of the
    // state before.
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
    // With complete_ set, isMapped() is true for any rowid, so lookups by rowid end at the empty
    // map without counting in the store.
    complete_ = true;
    anchors_.fill(std::nullopt);
    nextAnchor_ = 0;
    approached_.reset();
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
    // The scan has to hand over rowids in ascending order, as the last one marks the new end of
    // the map. At the largest possible rowid, adding 1 would overflow.
    if (read > 0) unmappedFrom_ = next == std::numeric_limits<RowId>::max() ? next : next + 1;
    // The size test saves an empty scan when the slices come out even: with 100 rows in slices of
    // 50, the second call reads a full 50 but the map already holds all 100.
    complete_ = read < rows || map_.size() >= count_;
    return Result::success();
}

namespace {

// How far apart two rowids are, without overflow at the ends of the range.
std::uint64_t apart(RowId a, RowId b) {
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

template <typename Visit>
void RowPositions::forEachKnownPoint(Visit&& visit) const {
    // The map's end is a point even if no row has that rowid: with 500 rows mapped up to rowid
    // 812, 500 rows lie below 813, so 813 stands for position 501.
    visit(Anchor{map_.size() + 1, unmappedFrom_});
    visit(Anchor{count_, last_});
    for (const auto& anchor : anchors_) {
        // An anchor the map has passed is right, but the map answers there at no cost.
        if (anchor && !isMapped(anchor->rowid)) visit(*anchor);
    }
    if (approached_ && !isMapped(approached_->rowid)) visit(*approached_);
}

RowPositions::Anchor RowPositions::nearestByPosition(std::int64_t position) const {
    Anchor nearest{map_.size() + 1, unmappedFrom_};
    forEachKnownPoint([&](const Anchor& point) {
        if (std::abs(point.position - position) < std::abs(nearest.position - position))
            nearest = point;
    });
    return nearest;
}

// Rowids are not positions, but rows between two rowids are never more than the rowids
// between them, so the nearest rowid bounds the count.
RowPositions::Anchor RowPositions::nearestByRowId(RowId rowid) const {
    Anchor nearest{map_.size() + 1, unmappedFrom_};
    forEachKnownPoint([&](const Anchor& point) {
        if (apart(point.rowid, rowid) < apart(nearest.rowid, rowid)) nearest = point;
    });
    return nearest;
}

void RowPositions::remember(std::int64_t position, RowId rowid) const {
    // The mapped part and the last row are known already; an anchor for them would only push out a
    // useful one.
    if (isMapped(rowid) || rowid == last_) return;
    for (auto& anchor : anchors_) {
        if (anchor && anchor->rowid == rowid) {
            anchor->position = position;
            return;
        }
    }
    // The slots are filled in turn, so a fifth row replaces the anchor that was added first.
    anchors_[nextAnchor_] = Anchor{position, rowid};
    nextAnchor_ = (nextAnchor_ + 1) % kAnchors;
}

void RowPositions::shiftAnchors(RowId rowid, int by) {
    for (auto& anchor : anchors_) {
        // Strictly smaller, since an anchor counts the rows below it: one at position 900 for
        // rowid 5000 goes to 901 when 4000 is inserted, but stays at 900 when 5000 itself is
        // removed.
        if (anchor && rowid < anchor->rowid) anchor->position += by;
    }
    if (approached_ && rowid < approached_->rowid) approached_->position += by;
}

Result RowPositions::approach(std::int64_t position, std::int64_t rows) {
    if (position < 1 || position > count_ || position <= map_.size()) return Result::success();
    const Anchor from = nearestByPosition(position);
    // The step stops at the wanted position. With 10,000 of 100,000 rows mapped, no anchors and
    // steps of 16,384, calls for position 50,000 land on 26,385, then 42,769, then 50,000.
    const std::int64_t step =
        std::min(std::max<std::int64_t>(1, rows), std::abs(position - from.position));
    const std::int64_t to = position >= from.position ? from.position + step : from.position - step;
    Result counted = Result::success();
    std::optional<RowId> rowid;
    if (to >= from.position) {
        rowid = store_.rowIdAtOffset(from.rowid, step, SearchDirection::Forward, &counted);
    } else if (from.rowid > std::numeric_limits<RowId>::min()) {
        // Counting back starts just below the point, where the first row found is already one
        // position lower, hence step - 1. The test before it keeps from.rowid - 1 from
        // overflowing.
        rowid = store_.rowIdAtOffset(from.rowid - 1, step - 1, SearchDirection::Backward, &counted);
    }
    if (rowid) approached_ = Anchor{to, *rowid};
    return counted;
}

bool RowPositions::reaches(std::int64_t position) const {
    if (position < 1 || position > count_) return false;
    if (position <= map_.size() || position == count_) return true;
    return std::abs(nearestByPosition(position).position - position) <= reach_;
}

bool RowPositions::knowsExactly(std::int64_t position) const {
    if (position < 1 || position > count_) return false;
    if (position <= map_.size() || position == count_) return true;
    return nearestByPosition(position).position == position;
}

std::optional<RowId> RowPositions::rowidAt(std::int64_t position, Result* error) const {
    if (error) *error = Result::success();
    if (position < 1 || position > count_) return std::nullopt;
    if (position <= map_.size()) return map_.rowidAt(position);
    if (position == count_) return last_;
    // A position out of reach gives nothing while `error` stays a success; a failed read is told
    // apart by `error`.
    if (!reaches(position)) return std::nullopt;
    // Counted in the file from the nearest known point, forward from it or back.
    const Anchor from = nearestByPosition(position);
    std::optional<RowId> rowid;
    if (position >= from.position) {
        rowid = store_.rowIdAtOffset(from.rowid, position - from.position, SearchDirection::Forward,
                                     error);
    } else if (from.rowid > std::numeric_limits<RowId>::min()) {
        rowid = store_.rowIdAtOffset(from.rowid - 1, from.position - position - 1,
                                     SearchDirection::Backward, error);
    }
    if (rowid) remember(position, *rowid);
    return rowid;
}

std::optional<std::int64_t> RowPositions::positionOf(RowId rowid, Result* error) const {
    if (error) *error = Result::success();
    if (isMapped(rowid)) return map_.positionOf(rowid);
    if (rowid > last_) return std::nullopt;
    if (rowid == last_) return count_;
    const Anchor from = nearestByRowId(rowid);
    Result counted = Result::success();
    // Each count takes in the lower rowid and leaves out the higher: from position 501 at rowid
    // 813, 20 rows from 813 to 899 put rowid 900 at 521. An unmapped rowid is not checked to be
    // stored; it gets the position after all smaller ones.
    const std::int64_t position =
        rowid >= from.rowid ? from.position + store_.countBetween(from.rowid, rowid, &counted)
                            : from.position - store_.countBetween(rowid, from.rowid, &counted);
    if (!counted) {
        if (error) *error = counted;
        return std::nullopt;
    }
    remember(position, rowid);
    return position;
}

// One call makes one step. No value with a successful `error` means that the row is not reached
// yet and another call is needed, except for a rowid above last_ or missing from the map, where
// repeating changes nothing.
std::optional<std::int64_t> RowPositions::countToward(RowId rowid, std::int64_t rows,
                                                      Result* error) {
    if (error) *error = Result::success();
    if (isMapped(rowid)) return map_.positionOf(rowid);
    if (rowid > last_) return std::nullopt;
    if (rowid == last_) return count_;
    const Anchor from = nearestByRowId(rowid);
    rows = std::max<std::int64_t>(1, rows);
    Result counted = Result::success();
    const std::optional<std::int64_t> position = rowid >= from.rowid
                                                     ? stepForward(from, rowid, rows, counted)
                                                     : stepBack(from, rowid, rows, counted);
    if (!counted) {
        if (error) *error = counted;
        return std::nullopt;
    }
    if (position) remember(*position, rowid);
    return position;
}

// A step skips `rows` rows with OFFSET, which costs SQLite less per row than count(*); the
// step that would pass the row counts the few rows left instead.
std::optional<std::int64_t> RowPositions::stepForward(const Anchor& from, RowId rowid,
                                                      std::int64_t rows, Result& counted) {
    const auto passed = store_.rowIdAtOffset(from.rowid, rows, SearchDirection::Forward, &counted);
    if (!counted) return std::nullopt;
    if (passed && *passed < rowid) {
        // This point lies between `from` and the rowid, so the next call starts nearer and is sure
        // to advance: from position 1001 in steps of 100 it is 1101.
        approached_ = Anchor{from.position + rows, *passed};
        return std::nullopt;
    }
    // Here the row is at most `rows` rows away, or fewer rows than that are left, so this count is
    // bounded too.
    return from.position + store_.countBetween(from.rowid, rowid, &counted);
}

std::optional<std::int64_t> RowPositions::stepBack(const Anchor& from, RowId rowid,
                                                   std::int64_t rows, Result& counted) {
    // Called only for a rowid below from.rowid, so from.rowid - 1 can't overflow and needs no test
    // as in approach().
    const auto passed =
        store_.rowIdAtOffset(from.rowid - 1, rows - 1, SearchDirection::Backward, &counted);
    if (!counted) return std::nullopt;
    if (passed && *passed > rowid) {
        approached_ = Anchor{from.position - rows, *passed};
        return std::nullopt;
    }
    return from.position - store_.countBetween(rowid, from.rowid, &counted);
}

void RowPositions::inserted(RowId rowid) {
    if (count_ == 0) {
        map_.assignDense(rowid, 1);
        count_ = 1;
        last_ = rowid;
        complete_ = true;
        return;
    }
    // A row beyond the mapped part only raises the count here; extend() reads it from the store
    // when it gets there.
    if (isMapped(rowid)) map_.insert(rowid);
    shiftAnchors(rowid, 1);
    ++count_;
    if (rowid > last_) last_ = rowid;
}

void RowPositions::removedAt(std::int64_t position, RowId rowid) {
    if (position <= map_.size()) map_.removeAt(position);
    forgetRemoved(rowid);
}

void RowPositions::removed(RowId rowid) {
    if (const auto mapped = mappedPosition(rowid)) {
        removedAt(*mapped, rowid);
    } else {
        forgetRemoved(rowid);
    }
}

void RowPositions::forgetRemoved(RowId rowid) {
    shiftAnchors(rowid, -1);
    --count_;
    if (count_ == 0) {
        // Drops the known points too, so that the next inserted() starts from a clean state.
        clear();
        return;
    }
    if (rowid == last_) {
        // The row has left the store by now, so the first row found at or below its rowid is the
        // new largest.
        if (const auto before = store_.rowIdAtOffset(rowid, 0, SearchDirection::Backward))
            last_ = *before;
    }
    // Removing the only unmapped row completes the map: with 100 of 101 rows mapped, no further
    // extend() is needed.
    if (map_.size() >= count_) complete_ = true;
}

}  // namespace corvilo::data
