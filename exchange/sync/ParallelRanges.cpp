/*
 * Splits a count into near-equal ranges and runs them on a temporary thread pool plus the calling
 * thread.
 */
#include "ParallelRanges.h"

#include <QThreadPool>
#include <algorithm>

namespace corvilo::sync {

void forEachRange(std::size_t count, std::size_t minPerRange, int maxThreads,
                  const std::function<void(std::size_t begin, std::size_t end)>& work) {
    // Rounding down keeps the minimum: 250 items at 100 each make 2 ranges of 125.
    const std::size_t ranges =
        std::clamp<std::size_t>(count / std::max<std::size_t>(minPerRange, 1), 1,
                                static_cast<std::size_t>(std::max(maxThreads, 1)));
    if (ranges == 1) {
        if (count > 0) work(0, count);
        return;
    }
    // Neighbours share a bound, so no item is missed or done twice: 10 items in 3 ranges split at
    // 3 and 6.
    const auto bound = [count, ranges](std::size_t range) { return count * range / ranges; };
    // A pool of its own: waiting for it waits for these ranges only.
    QThreadPool pool;
    pool.setMaxThreadCount(static_cast<int>(ranges - 1));
    for (std::size_t range = 1; range < ranges; ++range)
        pool.start([&work, &bound, range] { work(bound(range), bound(range + 1)); });
    work(0, bound(1));
    pool.waitForDone();
}

}  // namespace corvilo::sync
