#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ContactSource.h"
#include "ReadAheadQueue.h"

namespace corvilo::exchange {

// Reads another source on a thread of its own, a little ahead of the one that takes its
// contacts, so that the file's parsing runs beside what is done with each contact (an
// import's writes). The handlers are called on the calling thread, with everything the
// source reported (contacts, problems, progress) in its order; a handler's false stops the
// reading there, as it does the source's own, and what was read ahead is dropped.
class ReadAheadSource : public ContactSource {
public:
    // Work on each contact that the reading thread does before handing it over.
    using Preparation = std::function<void(SourceItem&)>;

    explicit ReadAheadSource(ContactSource& source, Preparation prepare = {})
        : source_(source), prepare_(std::move(prepare)) {}
    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override;
    QStringList unusedColumns() const override { return source_.unusedColumns(); }

    // For the handlers: what they kept of the contacts (their texts) and are done with,
    // freed on the reading thread, whose allocator it came from, while it reads.
    void discard(std::shared_ptr<void> spent);

private:
    ContactSource& source_;
    Preparation prepare_;
    ReadAheadQueue<SourceEvent>* queue_ = nullptr;  // while it reads
};

}  // namespace corvilo::exchange
