#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "ContactSource.h"

namespace corvilo::exchange {

// What a source reported, in the order it did.
struct SourceProgress {
    qint64 done = 0;
    qint64 total = 0;
};
using SourceEvent = std::variant<SourceItem, SourceProblem, SourceProgress>;

// Roughly the memory an event holds, for the queue's bound.
qsizetype eventBytes(const SourceEvent& event);

// The bounds of every ReadAheadQueue.
struct ReadAheadLimits {
    static constexpr size_t kBatchEvents = 64;
    static constexpr size_t kMaxBatches = 64;
    static constexpr qsizetype kMaxBytes = qsizetype{32} << 20;
};

// Hands what one thread makes to another thread, in order, a batch at a time so that the
// two meet rarely. Bounded: the maker waits while the taker is behind by kMaxBatches
// batches or kMaxBytes (as eventBytes(const Event&) counts them), so the memory does not
// grow with the file. Either side may stop the other: the taker when it wants no more,
// the maker when it has made everything.
//
// What the maker made, the taker gives back once done with it (discard), and the maker
// frees it: memory freed on another thread than the one that allocated it waits for the
// lock of that thread's allocator, which doubled the time of reading a file.
template <typename Event>
class ReadAheadQueue : public ReadAheadLimits {
public:
    // The maker's side. False once the taker stopped: the event is dropped then.
    bool push(Event&& event) {
        filling_.bytes += eventBytes(event);
        filling_.events.push_back(std::move(event));
        // A large event goes over at once, with those before it, so that the bound holds.
        if (filling_.events.size() < kBatchEvents && filling_.bytes < kMaxBytes / 4) return true;
        return handOver();
    }

    // Everything has been pushed (or the making gave up).
    void close() {
        if (!filling_.events.empty()) handOver();
        std::unique_lock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        freeSpent(lock);
    }

    // The taker's side: the next batch in order, false once all have been taken.
    bool pop(std::vector<Event>& batch) {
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

    // The taker wants no more: what waits is dropped (freed here: the maker may be gone
    // already) and the maker's next push fails.
    void stop() {
        std::deque<Batch> dropped;
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(batches_);
            queuedBytes_ = 0;
        }
        changed_.notify_all();
    }

    // The taker is done with `spent`; the maker frees it at its next batch. Once the
    // making ended it is freed at once.
    void discard(std::shared_ptr<void> spent) {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            spent.reset();
            return;
        }
        spent_.push_back(std::move(spent));
    }

private:
    struct Batch {
        std::vector<Event> events;
        qsizetype bytes = 0;
    };

    // Waits for room, then queues the batch being filled; false once the taker stopped.
    bool handOver() {
        std::unique_lock lock(mutex_);
        // The bytes bound lets one batch in however large, so that an event that alone
        // exceeds it still goes through.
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

    // Frees what the taker gave back, on the maker's thread, outside the lock.
    void freeSpent(std::unique_lock<std::mutex>& lock) {
        std::vector<std::shared_ptr<void>> spent;
        spent.swap(spent_);
        lock.unlock();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;  // guarded by mutex_, as are the four below
    qsizetype queuedBytes_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
    std::vector<std::shared_ptr<void>> spent_;
    Batch filling_;  // the maker's own
};

}  // namespace corvilo::exchange
