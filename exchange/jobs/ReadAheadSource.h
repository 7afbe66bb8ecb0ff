#pragma once

#include <memory>

#include "ContactSource.h"

namespace corvilo::exchange {

class ReadAheadQueue;

// Reads another source on a thread of its own, a little ahead of the one that takes its
// contacts, so that the file's parsing runs beside what is done with each contact (an
// import's writes). The handlers are called on the calling thread, with everything the
// source reported (contacts, problems, progress) in its order; a handler's false stops the
// reading there, as it does the source's own, and what was read ahead is dropped.
class ReadAheadSource : public ContactSource {
public:
    explicit ReadAheadSource(ContactSource& source) : source_(source) {}
    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override;
    QStringList unusedColumns() const override { return source_.unusedColumns(); }

    // For the handlers: what they kept of the contacts (their texts) and are done with,
    // freed on the reading thread, whose allocator it came from, while it reads.
    void discard(std::shared_ptr<void> spent);

private:
    ContactSource& source_;
    ReadAheadQueue* queue_ = nullptr;  // while it reads
};

}  // namespace corvilo::exchange
