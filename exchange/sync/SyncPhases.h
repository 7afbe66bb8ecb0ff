#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <utility>

namespace corvilo::sync {

// Where the time of a sync goes: each mark charges the time since the previous one to the
// phase it names. The benchmark prints it, and so does the command line when
// CORVILO_SYNC_TIMING is set.
class SyncPhases {
public:
    SyncPhases() { clock_.start(); }

    // Charges the time since the last mark (or since construction) to `phase`; a phase
    // marked again adds up.
    void mark(const QString& phase);
    // Starts the next phase's clock without charging anything (time spent outside).
    void skip() { clock_.restart(); }

    // The phases in the order first marked, with their time in nanoseconds.
    const QList<std::pair<QString, qint64>>& phases() const { return phases_; }
    qint64 totalNanoseconds() const;
    // "phase 1.2 ms, phase 0.3 ms, …".
    QString text() const;

private:
    QElapsedTimer clock_;
    QList<std::pair<QString, qint64>> phases_;
};

// Marks `phase` on `phases` when there is one: the engine, the client and the command line
// run with or without it.
inline void markPhase(SyncPhases* phases, const QString& phase) {
    if (phases) phases->mark(phase);
}

}  // namespace corvilo::sync
