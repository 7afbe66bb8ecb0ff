#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "ContactStore.h"
#include "PositionMap.h"
#include "Result.h"

namespace corvilo::data {

// The rows' positions in rowid order (1 to size()) and their rowids, over a store.
//
// A file without gaps is known at once from its count and bounds. Otherwise the position
// map is built from the lowest rowid up, a slice at a time (extend()), while the rows not
// mapped yet are still reached exactly, by counting in the file from the nearest point
// whose position is known: the end of the mapped part, the last row, or a row answered
// before (an anchor). SQLite keeps no row counts in its b-tree, so such a count costs one
// step for each row between; rowidAt() therefore counts no further than reach() rows and
// leaves a position farther than that to the map. The map is right for the file as it was
// when reset() read it; the owner starts again when another program changed it.
class RowPositions {
public:
    explicit RowPositions(const ContactStore& store) : store_(store) {}

    // The most rows rowidAt() steps over in the file; about what a slice of the map costs.
    static constexpr std::int64_t kDefaultReach = 16'384;
    void setReach(std::int64_t rows) { reach_ = std::max<std::int64_t>(1, rows); }
    std::int64_t reach() const { return reach_; }

    // Reads the count and bounds; a file without gaps is then complete.
    platform::Result reset();
    void clear();
    bool complete() const { return complete_; }
    // Maps up to `rows` more rows.
    platform::Result extend(std::int64_t rows);
    // Counts up to `rows` rows in the file from the known point nearest to `position`
    // toward it, and keeps where that lands as a known point: a row far beyond the map is
    // reached in steps of bounded cost, from the map's end or back from the last row,
    // whichever is nearer, sooner than the map would reach it.
    platform::Result approach(std::int64_t position, std::int64_t rows);

    std::int64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Whether rowidAt() can answer for a position now: it is mapped, or within reach() of a
    // known point.
    bool reaches(std::int64_t position) const;
    // Whether rowidAt() counts no rows for a position: it is mapped, or a known point.
    bool knowsExactly(std::int64_t position) const;
    // The rowid at a position; nothing outside 1 to size(), and nothing either for a position
    // beyond reach (see reaches()).
    std::optional<RowId> rowidAt(std::int64_t position, platform::Result* error = nullptr) const;
    // A rowid's position, counted from the known point nearest to it however far that is.
    std::optional<std::int64_t> positionOf(RowId rowid, platform::Result* error = nullptr) const;
    // Counts up to about `rows` rows in the file from the known point nearest to a stored
    // row toward it, and keeps where that lands as a known point: the row's position once
    // reached, so that a far row's position is counted in steps of bounded cost. Nothing
    // for a rowid above the largest.
    std::optional<std::int64_t> countToward(RowId rowid, std::int64_t rows,
                                            platform::Result* error = nullptr);
    RowId lastRowId() const { return last_; }
    // Whether a rowid may be a row here: not above the largest, nor missing from the mapped
    // part.
    bool canHold(RowId rowid) const {
        return rowid <= last_ && (!isMapped(rowid) || map_.positionOf(rowid).has_value());
    }
    // The rowid's position when the map holds it.
    std::optional<std::int64_t> mappedPosition(RowId rowid) const {
        return isMapped(rowid) ? map_.positionOf(rowid) : std::nullopt;
    }

    // This program's own changes, stored already.
    void inserted(RowId rowid);
    void removedAt(std::int64_t position, RowId rowid);
    // A row removed before its position was known.
    void removed(RowId rowid);

    std::int64_t mappedRows() const { return map_.size(); }
    std::size_t memoryBytes() const { return map_.memoryBytes(); }

private:
    // `position - 1` rows have a rowid smaller than `rowid`, which need not be stored (a
    // row deleted since leaves its anchor right).
    struct Anchor {
        std::int64_t position = 0;
        RowId rowid = 0;
    };
    static constexpr std::size_t kAnchors = 4;

    bool isMapped(RowId rowid) const { return complete_ || rowid < unmappedFrom_; }
    // The known points beyond the map: its end, the last row, the anchors.
    template <typename Visit>
    void forEachKnownPoint(Visit&& visit) const;
    Anchor nearestByPosition(std::int64_t position) const;
    Anchor nearestByRowId(RowId rowid) const;
    void remember(std::int64_t position, RowId rowid) const;
    // One step of countToward() from a known point below the rowid, or above it.
    std::optional<std::int64_t> stepForward(const Anchor& from, RowId rowid, std::int64_t rows,
                                            platform::Result& counted);
    std::optional<std::int64_t> stepBack(const Anchor& from, RowId rowid, std::int64_t rows,
                                         platform::Result& counted);
    // Keeps the anchors right when a row with `rowid` came (+1) or went (-1).
    void shiftAnchors(RowId rowid, int by);
    void forgetRemoved(RowId rowid);

    const ContactStore& store_;
    PositionMap map_;         // the rows with a rowid below unmappedFrom_, or all when complete
    std::int64_t count_ = 0;  // all rows
    RowId last_ = 0;          // the largest rowid
    RowId unmappedFrom_ = 0;  // rows from this rowid on are not in the map yet
    bool complete_ = true;
    std::int64_t reach_ = kDefaultReach;
    // Rows answered beyond the map; lookups are const to their callers, and remembering
    // where one landed changes no answer.
    mutable std::array<std::optional<Anchor>, kAnchors> anchors_;
    mutable std::size_t nextAnchor_ = 0;
    std::optional<Anchor> approached_;  // where approach() or countToward() has got to
};

}  // namespace corvilo::data
