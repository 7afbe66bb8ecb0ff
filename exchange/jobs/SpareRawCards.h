#pragma once

#include <QtGlobal>
#include <mutex>
#include <utility>
#include <vector>

#include "VCardReader.h"

namespace corvilo::exchange {

// Cards already read and done with, handed back from the thread that made their contacts
// to the thread that reads, which reads the next cards into their memory: the memory is
// then allocated and freed on the reading thread alone.
class SpareRawCards {
public:
    // The spare cards hold at most this much text together: beyond it a card given back
    // is freed (a card in flight between the threads is counted by their queue).
    static constexpr qsizetype kMaxKeptBytes = qsizetype{16} << 20;

    // A spare card, or a new one when none is left.
    RawCard take();
    // Keeps `card` for another take, or frees it where the spare ones hold enough.
    void giveBack(RawCard&& card);

    // Roughly the memory of a card's lines.
    static qsizetype bytesOf(const RawCard& card);

private:
    std::mutex mutex_;
    struct Spare {
        RawCard card;
        qsizetype bytes = 0;
    };
    std::vector<Spare> spare_;  // guarded by mutex_, as is keptBytes_
    qsizetype keptBytes_ = 0;
};

}  // namespace corvilo::exchange
