#pragma once

#include <vector>

namespace corvilo::bench {

// The table sizes a benchmark runs at: `--rows=N[,N...]` taken out of the arguments, so
// that Google Benchmark does not see it; `defaults` when the option is not given. Empty
// when the option names no size of at least 10 rows.
std::vector<int> takeRowsOption(int& argc, char** argv, std::vector<int> defaults);

}  // namespace corvilo::bench
