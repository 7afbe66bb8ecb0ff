#pragma once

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
// mapped yet are still reached exactly: the last row by the largest rowid, the others by
// an offset from the mapped part or from the end, and a rowid's position by counting the
// rows between, so that no answer waits for the map. The map is right for the file as it
// was when reset() read it; the owner starts again when another program changed it.
class RowPositions {
public:
    explicit RowPositions(const ContactStore& store) : store_(store) {}

    // Reads the count and bounds; a file without gaps is then complete.
    platform::Result reset();
    void clear();
    bool complete() const { return complete_; }
    // Maps up to `rows` more rows.
    platform::Result extend(std::int64_t rows);

    std::int64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::optional<RowId> rowidAt(std::int64_t position, platform::Result* error = nullptr) const;
    std::optional<std::int64_t> positionOf(RowId rowid, platform::Result* error = nullptr) const;

    // This program's own changes, stored already.
    void inserted(RowId rowid);
    void removedAt(std::int64_t position, RowId rowid);

    std::int64_t mappedRows() const { return map_.size(); }
    std::size_t memoryBytes() const { return map_.memoryBytes(); }

private:
    bool isMapped(RowId rowid) const { return complete_ || rowid < unmappedFrom_; }

    const ContactStore& store_;
    PositionMap map_;         // the rows with a rowid below unmappedFrom_, or all when complete
    std::int64_t count_ = 0;  // all rows
    RowId last_ = 0;          // the largest rowid
    RowId unmappedFrom_ = 0;  // rows from this rowid on are not in the map yet
    bool complete_ = true;
};

}  // namespace corvilo::data
