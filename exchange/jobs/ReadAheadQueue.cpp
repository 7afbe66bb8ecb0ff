#include "ReadAheadQueue.h"

namespace corvilo::exchange {

qsizetype ReadAheadQueue::bytesOf(const SourceEvent& event) {
    const auto* item = std::get_if<SourceItem>(&event);
    if (!item) return qsizetype{sizeof(SourceEvent)};
    qsizetype bytes = qsizetype{sizeof(SourceEvent)} + item->card.size();
    for (const QString& value : item->record.values) bytes += value.size() * 2;
    for (const QString& name : item->skipped) bytes += name.size() * 2;
    return bytes;
}

bool ReadAheadQueue::push(SourceEvent&& event) {
    filling_.bytes += bytesOf(event);
    filling_.events.push_back(std::move(event));
    // A large card goes over at once, with those before it, so that the bound holds.
    if (filling_.events.size() < kBatchEvents && filling_.bytes < kMaxBytes / 4) return true;
    return handOver();
}

// Waits for room, then queues the batch being filled; false once the taker stopped.
bool ReadAheadQueue::handOver() {
    std::unique_lock lock(mutex_);
    // The bytes bound lets one batch in however large, so that a card that alone exceeds
    // it still goes through.
    changed_.wait(lock, [this] {
        return stopped_ || batches_.empty() ||
               (batches_.size() < kMaxBatches && queuedBytes_ + filling_.bytes <= kMaxBytes);
    });
    if (stopped_) {
        filling_ = Batch();
        return false;
    }
    queuedBytes_ += filling_.bytes;
    batches_.push_back(std::move(filling_));
    filling_ = Batch();
    filling_.events.reserve(kBatchEvents);
    changed_.notify_all();
    freeSpent(lock);
    return true;
}

void ReadAheadQueue::freeSpent(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<void>> spent;
    spent.swap(spent_);
    lock.unlock();
}

void ReadAheadQueue::close() {
    if (!filling_.events.empty()) handOver();
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    freeSpent(lock);
}

bool ReadAheadQueue::pop(std::vector<SourceEvent>& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !batches_.empty() || closed_; });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front().events);
    queuedBytes_ -= batches_.front().bytes;
    batches_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return true;
}

// What waits is freed here: the reader may be gone already.
void ReadAheadQueue::stop() {
    std::deque<Batch> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(batches_);
        queuedBytes_ = 0;
    }
    changed_.notify_all();
}

void ReadAheadQueue::discard(std::shared_ptr<void> spent) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        spent.reset();
        return;
    }
    spent_.push_back(std::move(spent));
}

}  // namespace corvilo::exchange
