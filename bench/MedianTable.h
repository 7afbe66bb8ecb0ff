#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvilo::bench {

// Timings of single commands at several table sizes, one sample per benchmark iteration,
// printed as a table of medians: a command per line, a size per column. Medians, not
// means, so that a rare slow sample (a page the OS had to read) does not hide the usual
// cost. Past kKeptSamples a cell keeps a uniform random sample of them (reservoir
// sampling), so that the table's own memory does not grow into the peak being measured.
class MedianTable {
public:
    static constexpr std::size_t kKeptSamples = 4096;

    void add(const std::string& command, int rows, double seconds);
    // NaN when nothing was recorded.
    double median(const std::string& command, int rows) const;
    // How many samples were recorded, kept or not.
    std::size_t samples(const std::string& command, int rows) const;
    // Commands in the order first recorded; times in milliseconds.
    void print(std::FILE* out, const std::vector<int>& sizes) const;

private:
    struct Cell {
        std::vector<double> kept;
        std::size_t seen = 0;
    };
    const Cell* cell(const std::string& command, int rows) const;

    std::vector<std::string> order_;
    std::map<std::string, std::map<int, Cell>> samples_;
    std::uint64_t random_ = 0x2545F4914F6CDD1DULL;
};

}  // namespace corvilo::bench
