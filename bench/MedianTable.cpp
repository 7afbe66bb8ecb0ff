/*
 * Collects timings by command and table size and turns them into medians, printed in milliseconds.
 * add() fills a cell up to kKeptSamples and from then on swaps samples in at random; median(),
 * samples() and print() find the cell through cell() and change nothing. order_ grows on a
 * command's first add(), because the map alone would list the commands alphabetically.
 */
#include "MedianTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvilo::bench {

void MedianTable::add(const std::string& command, int rows, double seconds) {
    if (!samples_.contains(command)) order_.push_back(command);
    Cell& cell = samples_[command][rows];
    ++cell.seen;
    if (cell.kept.size() < kKeptSamples) {
        cell.kept.push_back(seconds);
        return;
    }
    // xorshift64: the n-th sample replaces a kept one with chance kKeptSamples / n.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    // seen already counts this sample, so slot runs from 0 to seen - 1: sample 8192 gets in when
    // slot is below 4096, half the time.
    const std::size_t slot = random_ % cell.seen;
    if (slot < kKeptSamples) cell.kept[slot] = seconds;
}

const MedianTable::Cell* MedianTable::cell(const std::string& command, int rows) const {
    const auto byCommand = samples_.find(command);
    if (byCommand == samples_.end()) return nullptr;
    const auto bySize = byCommand->second.find(rows);
    return bySize == byCommand->second.end() ? nullptr : &bySize->second;
}

double MedianTable::median(const std::string& command, int rows) const {
    const Cell* found = cell(command, rows);
    if (!found || found->kept.empty()) return std::numeric_limits<double>::quiet_NaN();
    // A copy, because nth_element() reorders what it works on.
    std::vector<double> values = found->kept;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    if (values.size() % 2 == 1) return values[middle];
    // With an even count nth_element() leaves nothing greater before the upper middle, so the
    // largest of that front part is the lower one: 4, 1, 3, 2 give 3 and 2, median 2.5.
    const double upper = values[middle];
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

std::size_t MedianTable::samples(const std::string& command, int rows) const {
    const Cell* found = cell(command, rows);
    return found ? found->seen : 0;
}

void MedianTable::print(std::FILE* out, const std::vector<int>& sizes) const {
    std::size_t width = 8;
    for (const std::string& command : order_) width = std::max(width, command.size());
    std::fprintf(out, "%-*s", static_cast<int>(width), "median, ms (samples)");
    for (int rows : sizes) std::fprintf(out, " %20d", rows);
    std::fprintf(out, "\n");
    for (const std::string& command : order_) {
        std::fprintf(out, "%-*s", static_cast<int>(width), command.c_str());
        for (int rows : sizes) {
            const double value = median(command, rows);
            if (std::isnan(value)) {
                std::fprintf(out, " %20s", "-");
            } else {
                std::fprintf(out, " %11.4f (%6zu)", value * 1e3, samples(command, rows));
            }
        }
        std::fprintf(out, "\n");
    }
}

}  // namespace corvilo::bench
