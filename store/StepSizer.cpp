/*
 * Turns a time budget into a row count and updates the cost per row from measured steps.
 */
#include "StepSizer.h"

namespace corvilo::data {

std::int64_t StepSizer::rowsWithin(std::int64_t nanoseconds) const {
    if (nanoseconds <= 0) return 0;
    if (nanosecondsPerRow_ <= 0) return std::min(kFirstRows, mostRows_);
    const double rows = static_cast<double>(nanoseconds) / nanosecondsPerRow_;
    // A cap too small for the least step (a test's) still gets its steps.
    if (rows < static_cast<double>(leastRows())) return 0;
    // Compared as doubles first, since a huge quotient would not fit the integer.
    return rows >= static_cast<double>(mostRows_) ? mostRows_ : static_cast<std::int64_t>(rows);
}

void StepSizer::took(std::int64_t rows, std::int64_t nanoseconds) {
    if (rows <= 0 || nanoseconds < 0) return;
    const double sample = static_cast<double>(nanoseconds) / static_cast<double>(rows);
    // From 100 ns, a sample of 200 gives 200, but one of 60 gives 90.
    nanosecondsPerRow_ = nanosecondsPerRow_ <= 0 || sample > nanosecondsPerRow_
                             ? sample
                             : (3 * nanosecondsPerRow_ + sample) / 4;
}

}  // namespace corvilo::data
