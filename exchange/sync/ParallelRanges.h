#pragma once

#include <cstddef>
#include <functional>

namespace corvilo::sync {

// Runs `work` on [0, count) cut into contiguous ranges, one range on the calling thread and
// each other one on a thread of its own, as many ranges as `maxThreads` allows while each
// holds at least `minPerRange` items; returns once every range is done. `work` is called
// at the same time for different ranges, and must not share what it writes between them.
void forEachRange(std::size_t count, std::size_t minPerRange, int maxThreads,
                  const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace corvilo::sync
