#include "PositionBuilder.h"

#include <QElapsedTimer>
#include <limits>

#include "ReadTransaction.h"

namespace corvilo::data {

using platform::Result;

namespace {

// How long the steps of one turn of the build may take, in nanoseconds: under half a frame,
// with room for the transaction and the views told around them, and for a turn that the
// machine interrupts.
constexpr qint64 kStepBudgetNs = 6'000'000;
// Rows a slice of extendAtOnce() reads, where nothing waits between slices.
constexpr std::int64_t kCompletingSliceRows = 65'536;
// How soon a turn that met another program's write lock comes back.
constexpr int kLockedRetryMs = 50;

}  // namespace

PositionBuilder::PositionBuilder(ContactStore& store, WaitingFor waitingFor, QObject* parent)
    : QObject(parent), store_(store), waitingFor_(std::move(waitingFor)), positions_(store) {
    // Slices of the position map are read between events, so the window stays responsive
    // while a large file with gaps is mapped.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &PositionBuilder::turn);
}

PositionBuilder::~PositionBuilder() = default;

Result PositionBuilder::reset() {
    timer_.stop();
    // One read transaction, so that the count, the bounds and the data version the build
    // compares against describe the same state of a file another program may be changing.
    ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    wanted_.reset();
    if (Result read = positions_.reset(); !read) return read;
    seenDataVersion_ = store_.dataVersion();
    // No slice yet: the window shows its row first, and the build runs between events.
    wake();
    return Result::success();
}

void PositionBuilder::clear() {
    timer_.stop();
    wanted_.reset();
    positions_.clear();
    seenDataVersion_ = -1;
}

void PositionBuilder::wake() {
    if (store_.isOpen() && !positions_.complete()) timer_.start();
}

bool PositionBuilder::changedElsewhere() const {
    // Our own changes are already in the map; data_version moves only when another
    // connection has committed.
    return store_.isOpen() && store_.dataVersion() != seenDataVersion_;
}

std::optional<bool> PositionBuilder::changedElsewhereWithoutWaiting() const {
    const std::optional<long long> version = store_.dataVersionWithoutWaiting();
    if (!version) return std::nullopt;
    return *version != seenDataVersion_;
}

// Counted from the nearest known point, which the build's steps toward the row move closer;
// the point it lands on is kept, so a second read costs nothing.
std::optional<std::int64_t> PositionBuilder::positionOf(RowId rowid) const {
    if (!store_.isOpen()) return std::nullopt;
    if (fileAsMapped()) return positions_.positionOf(rowid);
    Result counted = Result::success();
    const std::int64_t before =
        store_.countBetween(std::numeric_limits<RowId>::min(), rowid, &counted);
    return counted ? std::optional(before + 1) : std::nullopt;
}

std::optional<RowId> PositionBuilder::rowidCountedFromStart(std::int64_t position,
                                                            Result& error) const {
    return store_.rowIdAtOffset(std::numeric_limits<RowId>::min(), position - 1,
                                SearchDirection::Forward, &error);
}

bool PositionBuilder::mayTurn() {
    if (!store_.isOpen() || positions_.complete()) {
        timer_.stop();
        return false;
    }
    // Another program writing holds the file locked: the turn comes back a moment later
    // rather than hold the window until the write is done.
    const std::optional<bool> changed = changedElsewhereWithoutWaiting();
    if (!changed) {
        timer_.stop();
        QTimer::singleShot(kLockedRetryMs, this, &PositionBuilder::wake);
        return false;
    }
    // The map is of the file as it was when it was begun: another program's change since
    // then means beginning again. The owner does that, and follows its row.
    if (*changed) {
        timer_.stop();
        Q_EMIT changedElsewhereWhileBuilding();
        return false;
    }
    return true;
}

void PositionBuilder::turn() {
    if (!mayTurn()) return;
    QElapsedTimer turn;
    turn.start();
    Result stepped = Result::success();
    std::optional<std::int64_t> counted;
    {
        ReadTransaction snapshot(store_.database());
        stepped = snapshot.result();
        // A row the owner or the grid waits for is counted toward first; the map goes on
        // after it.
        if (stepped && waitsForSomething(waitingFor_())) {
            stepped = stepTowardWanted(turn, counted);
        } else if (stepped) {
            const std::int64_t rows =
                buildSteps_.firstRowsWithin(kStepBudgetNs - turn.nsecsElapsed());
            const qint64 before = turn.nsecsElapsed();
            stepped = positions_.extend(rows);
            buildSteps_.took(rows, turn.nsecsElapsed() - before);
        }
    }
    // A slice that cannot be read stops the build rather than spin on a failing file;
    // positions stay counted in the file, so none is wrong, and the next reload begins
    // the map again.
    if (!stepped || positions_.complete()) timer_.stop();
    if (counted) Q_EMIT this->counted(*counted);
    if (!stepped) return;
    if (wanted_ && (*wanted_ > positions_.size() || positions_.reaches(*wanted_))) wanted_.reset();
    Q_EMIT extended();
}

bool PositionBuilder::waitsForSomething(const Waiting& waiting) const {
    if (waiting.rowid) return true;
    // Stepped all the way, so that reading the row counts nothing in the turn that shows it.
    if (waiting.position && !positions_.knowsExactly(*waiting.position)) return true;
    return wanted_ && !positions_.reaches(*wanted_);
}

// Steps sized by the time the last ones took, as many as end within the budget: a step
// alone costs less than the transaction and the trip through the event loop around it.
Result PositionBuilder::stepTowardWanted(const QElapsedTimer& turn,
                                         std::optional<std::int64_t>& counted) {
    Result stepped = Result::success();
    for (bool first = true; stepped && !counted; first = false) {
        const Waiting waiting = waitingFor_();
        if (!waitsForSomething(waiting)) break;
        // Half of what is left: the step that reaches the row counts the rows it passed
        // once more, so a step may cost twice its rows.
        const std::int64_t left = (kStepBudgetNs - turn.nsecsElapsed()) / 2;
        const std::int64_t rows =
            first ? countSteps_.firstRowsWithin(left) : countSteps_.rowsWithin(left);
        if (rows == 0) break;
        const qint64 before = turn.nsecsElapsed();
        if (waiting.rowid) {
            counted = positions_.countToward(*waiting.rowid, rows, &stepped);
        } else if (waiting.position && !positions_.knowsExactly(*waiting.position)) {
            stepped = positions_.approach(*waiting.position, rows);
        } else {
            stepped = positions_.approach(*wanted_, rows);
        }
        countSteps_.took(rows, turn.nsecsElapsed() - before);
    }
    return stepped;
}

Result PositionBuilder::extendAtOnce() {
    ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    const std::int64_t rows = std::min(buildSteps_.mostRows(), kCompletingSliceRows);
    Result extended = positions_.extend(rows);
    if (positions_.complete()) timer_.stop();
    return extended;
}

}  // namespace corvilo::data
