#include "FetchPacer.h"

#include <algorithm>

namespace corvilo::sync {

namespace {

// One more in flight is kept only when it brings at least half of what it could: from p to
// p + 1 requests the cards could come (p + 1) / p times as fast.
double worthwhile(int previous) {
    return 1.0 + 0.5 / previous;
}

}  // namespace

FetchPacer::FetchPacer(int deadlineMs, int maxParallel, int maxBatch)
    // An answer may take an eighth of its deadline: room for a server slower than measured.
    : targetMs_(std::max(1, deadlineMs / 8)),
      maxParallel_(std::max(1, maxParallel)),
      maxBatch_(std::max(kMinBatch, maxBatch)),
      batch_(std::min(100, maxBatch_)) {}

void FetchPacer::answered(int cards, qint64 elapsedMs, int parallelAtSend) {
    if (cards <= 0) return;
    resize(cards, elapsedMs);
    // Only answers to requests sent at the number being tried tell its speed.
    if (!settled_ && parallelAtSend == parallel_) probe(cards, elapsedMs);
}

void FetchPacer::resize(int cards, qint64 elapsedMs) {
    const double perCard = std::max<double>(0.01, static_cast<double>(elapsedMs) / cards);
    const auto fitting = static_cast<int>(static_cast<double>(targetMs_) / perCard);
    // Straight to the size that fits: the target leaves the deadline eight times the room,
    // enough for a server that is slower for each card of a larger batch.
    batch_ = std::clamp(fitting, kMinBatch, maxBatch_);
}

void FetchPacer::probe(int cards, qint64 elapsedMs) {
    rateSum_ += 1000.0 * cards * parallel_ / static_cast<double>(std::max<qint64>(1, elapsedMs));
    if (++measured_ < kWindow) return;
    const double rate = rateSum_ / measured_;
    rateSum_ = 0;
    measured_ = 0;
    if (parallel_ > 1 && rate < previousRate_ * worthwhile(parallel_ - 1)) {
        --parallel_;
        settled_ = true;
        return;
    }
    previousRate_ = rate;
    if (parallel_ == maxParallel_) {
        settled_ = true;
        return;
    }
    ++parallel_;
}

void FetchPacer::timedOut() {
    batch_ = std::max(kMinBatch, batch_ / 2);
    parallel_ = 1;
    settled_ = true;
}

}  // namespace corvilo::sync
