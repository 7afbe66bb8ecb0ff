/*
 * Keeps a bit array and the counts per block in step, so that a lookup by rowid or by position has
 * to scan the words of one block. An insert first makes room, then sets the bit and moves the
 * counts of later blocks up; a removal finds its rowid by position, clears the bit and moves the
 * same counts down. size_ has to change before shiftBlocksAfter() runs, which derives the earlier
 * count from it.
 */
#include "RowIdBitmap.h"

#include <algorithm>
#include <bit>

namespace corvilo::data {

namespace {

constexpr std::uint64_t kBits = 64;

// The distance from `from` up to `to` (to >= from), without overflow at either end of the
// rowids' range.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// The `rank`-th set bit (counted from 1) of a word that holds at least that many.
std::size_t selectBit(std::uint64_t bits, std::int64_t rank) {
    // Each pass clears the lowest set bit, so after rank - 1 passes the wanted bit is the lowest:
    // 0b10110 with rank 2 becomes 0b10100, which gives 2.
    for (std::int64_t i = 1; i < rank; ++i) bits &= bits - 1;
    return static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace

RowIdBitmap::RowIdBitmap(RowId first, RowId last) : base_(first) {
    // A `last` below `first` still gets one word. For 100 to 227 the distance is 127, and 127 / 64
    // + 1 makes 2 words.
    const auto words = static_cast<std::size_t>(distance(first, std::max(last, first)) / kBits + 1);
    words_.assign(words, 0);
    blockRanks_.reserve((words + kWordsPerBlock - 1) / kWordsPerBlock);
}

std::size_t RowIdBitmap::lowestBit(std::uint64_t bits) {
    return static_cast<std::size_t>(std::countr_zero(bits));
}

bool RowIdBitmap::insert(RowId rowid) {
    if (!growTo(rowid)) return false;
    const std::uint64_t offset = distance(base_, rowid);
    const std::size_t word = offset / kBits;
    const std::uint64_t bit = std::uint64_t{1} << (offset % kBits);
    if ((words_[word] & bit) != 0) return true;  // held already
    words_[word] |= bit;
    ++size_;
    shiftBlocksAfter(word, 1);
    return true;
}

bool RowIdBitmap::growTo(RowId rowid) {
    const std::uint64_t room = words_.size() / 4 + 16;  // in words
    if (rowid < base_) {
        // Rounded up to whole words, so that bits already held keep their place within a word:
        // with base_ 1000, rowid 990 needs 1 word and moves base_ to 936.
        const std::uint64_t more = (distance(rowid, base_) + kBits - 1) / kBits;
        if (more > room) return false;
        words_.insert(words_.begin(), static_cast<std::size_t>(more), 0);
        base_ = static_cast<RowId>(static_cast<std::uint64_t>(base_) - more * kBits);
        // The words now sit at other indexes, so the old counts no longer fit their blocks.
        recountBlocks();
        return true;
    }
    const std::uint64_t need = distance(base_, rowid) / kBits + 1;
    if (need <= words_.size()) return true;
    if (need - words_.size() > room) return false;
    words_.resize(static_cast<std::size_t>(need), 0);
    return true;
}

void RowIdBitmap::recountBlocks() {
    blockRanks_.assign((words_.size() + kWordsPerBlock - 1) / kWordsPerBlock, 0);
    std::int64_t before = 0;
    for (std::size_t word = 0; word < words_.size(); ++word) {
        if (word % kWordsPerBlock == 0) blockRanks_[block(word)] = before;
        before += std::popcount(words_[word]);
    }
}

void RowIdBitmap::shiftBlocksAfter(std::size_t word, std::int64_t by) {
    // A block past the counted ones is counted now: every rowid held lies before it.
    if (block(word) >= blockRanks_.size()) {
        // size_ includes the new rowid by now, so size_ - by is the count before it, which is
        // right for skipped empty blocks too.
        blockRanks_.resize(block(word) + 1, size_ - by);
        return;
    }
    for (std::size_t b = block(word) + 1; b < blockRanks_.size(); ++b) blockRanks_[b] += by;
}

std::optional<RowIdBitmap::RowId> RowIdBitmap::removeAt(std::int64_t position) {
    const std::optional<RowId> rowid = rowidAt(position);
    if (!rowid) return std::nullopt;
    const std::uint64_t offset = distance(base_, *rowid);
    words_[offset / kBits] &= ~(std::uint64_t{1} << (offset % kBits));
    --size_;
    shiftBlocksAfter(offset / kBits, -1);
    return rowid;
}

std::optional<RowIdBitmap::RowId> RowIdBitmap::rowidAt(std::int64_t position) const {
    if (position < 1 || position > size_) return std::nullopt;
    // The last block with fewer rowids before it than `position`.
    const auto after = std::lower_bound(blockRanks_.begin(), blockRanks_.end(), position);
    // The first count is 0 and position is at least 1, so `after` is past the first block and the
    // subtraction can't wrap. With counts 0, 300, 300, 450, position 300 gives block 0 and rank
    // 300; position 301 gives block 2 and rank 1.
    const auto blockIndex = static_cast<std::size_t>(after - blockRanks_.begin()) - 1;
    std::int64_t rank = position - blockRanks_[blockIndex];
    for (std::size_t word = blockIndex * kWordsPerBlock; word < words_.size(); ++word) {
        const std::int64_t held = std::popcount(words_[word]);
        if (rank <= held)
            return static_cast<RowId>(static_cast<std::uint64_t>(base_) + word * kBits +
                                      selectBit(words_[word], rank));
        rank -= held;
    }
    return std::nullopt;
}

std::optional<std::int64_t> RowIdBitmap::positionOf(RowId rowid) const {
    if (rowid < base_ || distance(base_, rowid) / kBits >= words_.size()) return std::nullopt;
    const std::uint64_t offset = distance(base_, rowid);
    const std::size_t word = offset / kBits;
    const std::uint64_t bit = std::uint64_t{1} << (offset % kBits);
    if ((words_[word] & bit) == 0) return std::nullopt;
    std::int64_t position = blockRanks_[block(word)];
    for (std::size_t w = block(word) * kWordsPerBlock; w < word; ++w)
        position += std::popcount(words_[w]);
    // bit - 1 masks the lower bits: for the word 0b1011 and bit 3 it counts two, and the rowid is
    // third in its word.
    return position + std::popcount(words_[word] & (bit - 1)) + 1;
}

std::size_t RowIdBitmap::memoryBytes() const {
    return words_.capacity() * sizeof(std::uint64_t) +
           blockRanks_.capacity() * sizeof(std::int64_t);
}

}  // namespace corvilo::data
