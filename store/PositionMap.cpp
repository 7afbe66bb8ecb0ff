#include "PositionMap.h"

#include <algorithm>

namespace corvilo::data {

namespace {

// Room for one more run, growing by a quarter rather than doubling: in a table whose rows
// are all apart a run is a row, and a doubled vector could hold twice the runs it uses.
template <typename T>
void reserveOneMore(std::vector<T>& items) {
    if (items.size() < items.capacity()) return;
    items.reserve(items.size() + items.size() / 4 + 16);
}

}  // namespace

void PositionMap::clear() {
    // Gives the memory back: a map reloaded as one run must not keep a fragmented one's.
    runs_ = std::vector<Run>();
    bitmap_.reset();
    size_ = 0;
}

void PositionMap::prepare(RowId first, RowId last, std::int64_t count) {
    clear();
    if (count <= 0 || last < first) return;
    const std::uint64_t range =
        static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    const std::uint64_t missing = range + 1 - static_cast<std::uint64_t>(count);
    // A run begins at the first row and after each gap, and holds at least one row.
    const std::uint64_t runsAtMost = std::min(static_cast<std::uint64_t>(count), missing + 1);
    // A bit per rowid and a count per 512 of them, against 24 bytes a run.
    const std::uint64_t bitmapBytes = range / 8 + range / 64 + 16;
    if (bitmapBytes < runsAtMost * sizeof(Run)) {
        bitmap_ = std::make_unique<RowIdBitmap>(first, last);
        return;
    }
    runs_.reserve(static_cast<std::size_t>(runsAtMost));
}

void PositionMap::switchToRuns() {
    std::vector<Run> runs;
    const RowIdBitmap& bits = *bitmap_;
    bits.forEach([&runs](RowId rowid) {
        if (!runs.empty() && rowid - runs.back().length == runs.back().first) {
            ++runs.back().length;
        } else {
            reserveOneMore(runs);
            runs.push_back({rowid, 1, 0});
        }
    });
    bitmap_.reset();
    runs_ = std::move(runs);
    renumberFrom(0);
}

void PositionMap::assignDense(RowId first, std::int64_t count) {
    clear();
    if (count <= 0) return;
    runs_.push_back({first, count, 0});
    size_ = count;
}

void PositionMap::insert(RowId rowid) {
    if (bitmap_) {
        if (bitmap_->insert(rowid)) {
            size_ = bitmap_->size();
            return;
        }
        switchToRuns();
    }
    insertRun(rowid);
}

void PositionMap::insertRun(RowId rowid) {
    if (runs_.empty() || rowid > runs_.back().first + runs_.back().length - 1) {
        if (!runs_.empty() && rowid - runs_.back().length == runs_.back().first) {
            ++runs_.back().length;
        } else {
            reserveOneMore(runs_);
            runs_.push_back({rowid, 1, size_});
        }
        ++size_;
        return;
    }
    // Rare: SQLite reuses a free rowid below the largest once the largest is taken.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), rowid,
                                  [](RowId id, const Run& run) { return id < run.first; });
    if (after != runs_.begin()) {
        const Run& previous = *(after - 1);
        if (rowid < previous.first + previous.length) return;  // already held
    }
    const auto index = static_cast<std::size_t>(after - runs_.begin());
    reserveOneMore(runs_);
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(index), {rowid, 1, 0});
    ++size_;
    renumberFrom(index == 0 ? 0 : index - 1);
}

bool PositionMap::removeAt(std::int64_t position) {
    if (position < 1 || position > size_) return false;
    if (bitmap_) {
        const bool removed = bitmap_->removeAt(position).has_value();
        size_ = bitmap_->size();
        return removed;
    }
    const std::size_t index = runHolding(position);
    Run& run = runs_[index];
    const std::int64_t offset = position - run.before - 1;
    if (run.length == 1) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (offset == 0) {
        ++run.first;
        --run.length;
    } else if (offset == run.length - 1) {
        --run.length;
    } else {
        const Run tail{run.first + offset + 1, run.length - offset - 1, 0};
        run.length = offset;
        reserveOneMore(runs_);  // may move the runs: `run` is not used after this
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
    }
    --size_;
    renumberFrom(index);
    return true;
}

std::optional<PositionMap::RowId> PositionMap::rowidAt(std::int64_t position) const {
    if (position < 1 || position > size_) return std::nullopt;
    if (bitmap_) return bitmap_->rowidAt(position);
    const Run& run = runs_[runHolding(position)];
    return run.first + (position - run.before - 1);
}

std::optional<std::int64_t> PositionMap::positionOf(RowId rowid) const {
    if (bitmap_) return bitmap_->positionOf(rowid);
    auto after = std::upper_bound(runs_.begin(), runs_.end(), rowid,
                                  [](RowId id, const Run& run) { return id < run.first; });
    if (after == runs_.begin()) return std::nullopt;
    const Run& run = *(after - 1);
    // Unsigned: the run may end at the largest rowid there is.
    if (static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(run.first) >=
        static_cast<std::uint64_t>(run.length))
        return std::nullopt;
    return run.before + (rowid - run.first) + 1;
}

void PositionMap::renumberFrom(std::size_t run) {
    std::int64_t before =
        run == 0 || runs_.empty() ? 0 : runs_[run - 1].before + runs_[run - 1].length;
    for (std::size_t i = run; i < runs_.size(); ++i) {
        runs_[i].before = before;
        before += runs_[i].length;
    }
}

std::size_t PositionMap::runHolding(std::int64_t position) const {
    // The last run whose first position (before + 1) is at or below `position`.
    auto after =
        std::upper_bound(runs_.begin(), runs_.end(), position,
                         [](std::int64_t pos, const Run& run) { return pos <= run.before; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

}  // namespace corvilo::data
