#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "ContactStore.h"
#include "Result.h"
#include "RowPositions.h"
#include "StepSizer.h"

class QElapsedTimer;

namespace corvilo::data {

// The rows' positions of an open store, and the work on them between events: the map of a
// file with gaps built a slice at a time, the steps toward a row the cursor waits for, and
// the watch for another program's change that makes the map begin again.
//
// Each turn is sized by the time the last ones took (StepSizer), so the window keeps
// answering however large the file. The owner says what its current row waits for
// (Waiting); the builder tells it when that is reached (counted(), extended()) and when
// the file changed under the map (changedElsewhere()), and never moves anything itself.
class PositionBuilder : public QObject {
    Q_OBJECT

public:
    // What the owner's current row waits for: the row at a position, reached in steps, or
    // the position of a row known by its rowid, counted in steps.
    struct Waiting {
        std::optional<std::int64_t> position;
        std::optional<RowId> rowid;
    };
    using WaitingFor = std::function<Waiting()>;

    PositionBuilder(ContactStore& store, WaitingFor waitingFor, QObject* parent = nullptr);
    ~PositionBuilder() override;
    Q_DISABLE_COPY_MOVE(PositionBuilder)

    // Reads the count and bounds again, in one snapshot with the data version the file is
    // then watched against, and goes on building between events.
    platform::Result reset();
    // Stops and forgets everything (the store was closed).
    void clear();
    // Builds again between events, where something is left to do.
    void wake();

    const RowPositions& positions() const { return positions_; }
    // For this program's own inserts and deletes, already stored.
    RowPositions& positions() { return positions_; }

    // Another connection committed since reset(): the map no longer describes the file.
    bool changedElsewhere() const;
    // The same without waiting for another program's write lock: nothing while it holds it.
    std::optional<bool> changedElsewhereWithoutWaiting() const;
    // Whether positions beyond the map may be counted in the file: it is still the state
    // the map describes.
    bool fileAsMapped() const { return positions_.complete() || !changedElsewhere(); }
    // A row's position, counted now however far.
    std::optional<std::int64_t> positionOf(RowId rowid) const;
    // The rowid at a position of the file as it is now, counted from its first row.
    std::optional<RowId> rowidCountedFromStart(std::int64_t position,
                                               platform::Result& error) const;
    // A row the grid could not be given yet: the build steps toward it next.
    void want(std::int64_t position) const { wanted_ = position; }

    // One slice of the rest of the map, as large as nothing waits between slices
    // (completing the map at once, for benchmarks and tests).
    platform::Result extendAtOnce();

    void setSliceRows(std::int64_t rows) {
        buildSteps_.setMostRows(rows);
        countSteps_.setMostRows(rows);
    }
    void setReach(std::int64_t rows) { positions_.setReach(rows); }

Q_SIGNALS:
    // More of the map is known; the owner's waiting row may be reached.
    void extended();
    // The position of the row the owner waits for, by its rowid, is counted.
    void counted(std::int64_t position);
    // Another program changed the file while the map was being built: the owner begins
    // again (reset()) and follows its row.
    void changedElsewhereWhileBuilding();

private:
    // Whether a turn may read now: the file is open, unchanged by another program since
    // the map began and not locked by its write (a turn comes back later then).
    bool mayTurn();
    void turn();
    bool waitsForSomething(const Waiting& waiting) const;
    // One turn's steps toward what the owner or the grid waits for, within the budget.
    platform::Result stepTowardWanted(const QElapsedTimer& turn,
                                      std::optional<std::int64_t>& counted);

    ContactStore& store_;
    WaitingFor waitingFor_;
    RowPositions positions_;
    QTimer timer_;
    StepSizer buildSteps_;  // slices of the map
    StepSizer countSteps_;  // steps toward a far row
    long long seenDataVersion_ = -1;
    // The last row the grid could not be given yet; lookups are const to their callers.
    mutable std::optional<std::int64_t> wanted_;
};

}  // namespace corvilo::data
