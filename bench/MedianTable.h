#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvilo::bench {

// Timings of single commands at several table sizes, one sample per benchmark iteration,
// printed as a table of medians: a command per line, a size per column. Medians, not
// means, so that a rare slow sample (a page the OS had to read) does not hide the usual
// cost.
class MedianTable {
public:
    void add(const std::string& command, int rows, double seconds);
    // NaN when nothing was recorded.
    double median(const std::string& command, int rows) const;
    std::size_t samples(const std::string& command, int rows) const;
    // Commands in the order first recorded; times in milliseconds.
    void print(std::FILE* out, const std::vector<int>& sizes) const;

private:
    std::vector<std::string> order_;
    std::map<std::string, std::map<int, std::vector<double>>> samples_;
};

}  // namespace corvilo::bench
