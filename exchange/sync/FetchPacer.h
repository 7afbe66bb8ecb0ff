#pragma once

#include <QtGlobal>

namespace corvilo::sync {

// How many cards one multiget asks for and how many multigets are on their way at once,
// sized to the server's answers so far. Each answer should come well within its deadline
// (a slow server gets smaller batches), and more than one request in flight is kept only
// while it makes the cards come faster: a server that works on one request at a time, or
// that slows down with each one more, is asked one at a time.
class FetchPacer {
public:
    explicit FetchPacer(int deadlineMs, int maxParallel = 6, int maxBatch = 250);

    int batchSize() const { return batch_; }
    int parallel() const { return parallel_; }

    // An answer to a request of `cards` cards, `elapsedMs` after it was sent, with
    // `parallelAtSend` the number of requests allowed in flight when it was.
    void answered(int cards, qint64 elapsedMs, int parallelAtSend);
    // A request that did not answer in time: smaller batches, one at a time from now on.
    void timedOut();

private:
    void resize(int cards, qint64 elapsedMs);
    void probe(int cards, qint64 elapsedMs);

    static constexpr int kMinBatch = 10;
    static constexpr int kWindow = 3;  // answers measured at each number in flight

    qint64 targetMs_;
    int maxParallel_;
    int maxBatch_;
    int batch_;
    int parallel_ = 1;
    bool settled_ = false;     // the number in flight is chosen
    double previousRate_ = 0;  // cards per second at parallel_ - 1
    double rateSum_ = 0;
    int measured_ = 0;
};

}  // namespace corvilo::sync
