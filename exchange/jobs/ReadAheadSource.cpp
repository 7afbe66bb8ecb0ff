#include "ReadAheadSource.h"

#include <thread>

#include "ReadAheadQueue.h"

namespace corvilo::exchange {

namespace {

// Gives one event to its handler; false when the handler asks to stop.
bool deliver(SourceEvent& event, const ContactSource::ItemHandler& onItem,
             const ContactSource::ProblemHandler& onProblem,
             const ContactSource::ProgressHandler& onProgress) {
    if (auto* item = std::get_if<SourceItem>(&event)) return onItem(std::move(*item));
    if (const auto* problem = std::get_if<SourceProblem>(&event)) return onProblem(*problem);
    const auto& progress = std::get<SourceProgress>(event);
    return !onProgress || onProgress(progress.done, progress.total);
}

}  // namespace

platform::Result ReadAheadSource::read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                       const ProgressHandler& onProgress) {
    ReadAheadQueue<SourceEvent> queue;
    queue_ = &queue;
    platform::Result result = platform::Result::success();
    std::thread reader([&] {
        result = source_.read(
            [&](SourceItem&& item) {
                if (prepare_) prepare_(item);
                return queue.push(std::move(item));
            },
            [&](const SourceProblem& problem) { return queue.push(SourceProblem(problem)); },
            [&](qint64 done, qint64 total) {
                return queue.push(SourceProgress{done, total});
            });
        queue.close();
    });
    bool stopped = false;
    std::vector<SourceEvent> batch;
    while (!stopped && queue.pop(batch)) {
        for (SourceEvent& event : batch) {
            stopped = !deliver(event, onItem, onProblem, onProgress);
            if (stopped) break;
        }
        // What the handlers left of the batch goes back to be freed.
        discard(std::make_shared<std::vector<SourceEvent>>(std::move(batch)));
        batch = {};
    }
    queue.stop();
    reader.join();
    queue_ = nullptr;
    // Stopped by a handler, the source would not have read on to whatever failed later.
    return stopped ? platform::Result::success() : result;
}

void ReadAheadSource::discard(std::shared_ptr<void> spent) {
    if (queue_) queue_->discard(std::move(spent));
}

}  // namespace corvilo::exchange
