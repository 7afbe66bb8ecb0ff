#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvilo::data {

// A set of rowids kept as one bit per rowid over the range they lie in, with the count of
// rowids before every block of 512 bits, so that a position is found by a binary search over
// the blocks and a few population counts. A file with many deletes scattered over its rowids
// costs about a seventh of a byte per rowid of its range this way, where runs of consecutive
// rowids would cost 24 bytes per gap.
class RowIdBitmap {
public:
    using RowId = std::int64_t;

    // Room for the rowids from `first` to `last`.
    RowIdBitmap(RowId first, RowId last);

    // Adds a rowid; false when it lies so far outside the range that the bitmap would grow
    // by more than a quarter (the caller keeps such a set another way).
    bool insert(RowId rowid);
    // Removes the rowid at a position (1 to size()) and returns it.
    std::optional<RowId> removeAt(std::int64_t position);

    std::int64_t size() const { return size_; }
    std::optional<RowId> rowidAt(std::int64_t position) const;
    std::optional<std::int64_t> positionOf(RowId rowid) const;
    // Every rowid held, in order.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t word = 0; word < words_.size(); ++word) {
            for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1)
                visit(static_cast<RowId>(static_cast<std::uint64_t>(base_) + word * 64 +
                                         lowestBit(bits)));
        }
    }
    std::size_t memoryBytes() const;

private:
    static constexpr std::size_t kWordsPerBlock = 8;

    static std::size_t lowestBit(std::uint64_t bits);
    bool growTo(RowId rowid);
    void recountBlocks();
    std::size_t block(std::size_t word) const { return word / kWordsPerBlock; }
    // Moves the rowids' count of the blocks after the one holding `word` by `by`, after
    // size_ moved by it.
    void shiftBlocksAfter(std::size_t word, std::int64_t by);

    RowId base_;                        // the rowid of the first word's lowest bit
    std::vector<std::uint64_t> words_;  // bit b of word w: rowid base_ + 64 w + b
    // Rowids held in all blocks before each block, for the blocks up to the last that holds
    // one: those after it hold none, so the build in rowid order appends to it.
    std::vector<std::int64_t> blockRanks_;
    std::int64_t size_ = 0;
};

}  // namespace corvilo::data
