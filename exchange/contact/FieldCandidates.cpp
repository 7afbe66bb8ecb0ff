/*
 * Collects the values competing for one field, then picks one and turns the rest into labelled
 * lines. choose() changes nothing in the object, and it appends to the caller's lists without
 * clearing them, so the same lists can serve several fields.
 */
#include "FieldCandidates.h"

#include <algorithm>

namespace corvilo::exchange {

void FieldCandidates::add(QString value, Label label, int rank, qint64 source) {
    candidates_.append({std::move(value), std::move(label), rank, source});
}

QString FieldCandidates::choose(QStringView caption, QStringList& extras) const {
    return choose(caption, extras, nullptr, nullptr);
}

QString FieldCandidates::choose(QStringView caption, QStringList& extras, QList<Extra>* sources,
                                qint64* chosen) const {
    // `*chosen` is left untouched here, so the caller has to give it a value beforehand.
    if (candidates_.isEmpty()) return QStringLiteral("");
    // The first of the lowest rank: min_element keeps the earliest of equals.
    const auto best =
        std::min_element(candidates_.begin(), candidates_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    for (auto other = candidates_.begin(); other != candidates_.end(); ++other) {
        // Compares positions, not values: a duplicate of the chosen value is still listed among
        // the extras.
        if (other == best) continue;
        // A candidate may come without a label function; calling an empty std::function would
        // throw.
        const QString kind = other->label ? other->label() : QString();
        const QString label =
            kind.isEmpty() ? caption.toString() : QStringLiteral("%1 (%2)").arg(caption, kind);
        extras.append(QStringLiteral("%1: %2").arg(label, other->value));
        if (sources) sources->append({other->source, label, other->value});
    }
    if (chosen) *chosen = best->source;
    return best->value;
}

}  // namespace corvilo::exchange
