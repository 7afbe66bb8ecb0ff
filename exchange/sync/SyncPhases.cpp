/*
 * Splits a running clock into named phases: mark charges the time since the last mark, and the
 * totals and the text are worked out from that list.
 */
#include "SyncPhases.h"

#include <QStringList>

namespace corvilo::sync {

void SyncPhases::mark(const QString& phase) {
    // Read before the search, so time spent below falls to the next phase. Marks of a, b, a after
    // 5, 2 and 3 ms give a 8 and b 2.
    const qint64 elapsed = clock_.nsecsElapsed();
    clock_.restart();
    for (auto& [name, nanoseconds] : phases_) {
        if (name == phase) {
            nanoseconds += elapsed;
            return;
        }
    }
    phases_.append({phase, elapsed});
}

qint64 SyncPhases::totalNanoseconds() const {
    qint64 total = 0;
    for (const auto& entry : phases_) total += entry.second;
    return total;
}

QString SyncPhases::text() const {
    QStringList parts;
    for (const auto& [name, nanoseconds] : phases_)
        parts.append(QStringLiteral("%1 %2 ms")
                         .arg(name)
                         .arg(static_cast<double>(nanoseconds) / 1e6, 0, 'f', 1));
    return parts.join(QStringLiteral(", "));
}

}  // namespace corvilo::sync
