#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

// Hands what one thread reads from a source to another thread, in order, a batch at a
// time so that the two meet rarely. Bounded: the reader waits while the taker is behind by
// kMaxBatches batches or kMaxBytes of contacts, so the memory does not grow with the file.
// Either side may stop the other: the taker when it wants no more, the reader when it has
// reported everything.
//
// What the reader made, the taker gives back once done with it (discard), and the reader
// frees it: memory freed on another thread than the one that allocated it waits for the
// lock of that thread's allocator, which doubled the time of reading a file.
class ReadAheadQueue {
public:
    static constexpr size_t kBatchEvents = 64;
    static constexpr size_t kMaxBatches = 64;
    static constexpr qsizetype kMaxBytes = qsizetype{32} << 20;

    // The reader's side. False once the taker stopped: the event is dropped then.
    bool push(SourceEvent&& event);
    // Everything has been pushed (or the reading gave up).
    void close();

    // The taker's side: the next batch in order, false once all have been taken.
    bool pop(std::vector<SourceEvent>& batch);
    // The taker wants no more: what waits is dropped and the reader's next push fails.
    void stop();
    // The taker is done with `spent`; the reader frees it at its next batch. Once the
    // reading ended it is freed at once.
    void discard(std::shared_ptr<void> spent);

    // Roughly the memory an event holds, for the bound.
    static qsizetype bytesOf(const SourceEvent& event);

private:
    struct Batch {
        std::vector<SourceEvent> events;
        qsizetype bytes = 0;
    };
    bool handOver();
    // Frees what the taker gave back, on the reader's thread, outside the lock.
    void freeSpent(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;  // guarded by mutex_, as are the four below
    qsizetype queuedBytes_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
    std::vector<std::shared_ptr<void>> spent_;
    Batch filling_;  // the reader's own
};

}  // namespace corvilo::exchange
