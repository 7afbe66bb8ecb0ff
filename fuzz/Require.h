#pragma once

#include <cstdlib>

namespace corvilo::fuzz {

// A fuzzer's assertion: anything it finds false stops the run as a crash, with the input
// that caused it kept.
inline void require(bool condition) {
    if (!condition) std::abort();
}

// Reads text we wrote back in: `read(onItem, onProblem)` runs a reader over it with the two
// handlers. Exactly one item must come back, one that `same` accepts, and no problem.
template <typename Read, typename Same>
void requireOneBack(Read read, Same same) {
    int items = 0;
    read(
        [&](auto&& item, auto&&...) {
            ++items;
            require(same(item));
            return true;
        },
        [](const auto&) {
            require(false);
            return false;
        });
    require(items == 1);
}

}  // namespace corvilo::fuzz
