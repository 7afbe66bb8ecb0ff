#pragma once

#include <algorithm>
#include <cstdint>

namespace corvilo::data {

// Sizes steps of work done between events by the time the last steps took, so that a turn
// of the event loop ends within its budget on a fast machine and on a slow or busy one.
//
// The cost of a row is learnt from each step: a slower step is believed at once, a faster
// one only by a quarter, so that one lucky step does not make the next overrun.
class StepSizer {
public:
    // Rows for the first step, before anything is measured; a few milliseconds anywhere.
    static constexpr std::int64_t kFirstRows = 2048;
    // Fewer rows than this are not worth a step: the turn ends instead.
    static constexpr std::int64_t kLeastRows = 64;

    // The most rows one step takes, however fast the rows go.
    void setMostRows(std::int64_t rows) { mostRows_ = std::max<std::int64_t>(1, rows); }
    std::int64_t mostRows() const { return mostRows_; }

    // Rows a step may take to end within `nanoseconds`; 0 when not even a small step fits.
    std::int64_t rowsWithin(std::int64_t nanoseconds) const;
    // The same for the first step of a turn, which is never left out: a step measured slow
    // once (a page read from disk) must not stop every later one, nor keep its cost from
    // being measured again.
    std::int64_t firstRowsWithin(std::int64_t nanoseconds) const {
        return std::max(rowsWithin(nanoseconds), leastRows());
    }
    std::int64_t leastRows() const { return std::min(kLeastRows, mostRows_); }
    // A step of `rows` rows took `nanoseconds`.
    void took(std::int64_t rows, std::int64_t nanoseconds);

private:
    double nanosecondsPerRow_ = 0;  // 0 until a step was measured
    std::int64_t mostRows_ = 1 << 20;
};

}  // namespace corvilo::data
