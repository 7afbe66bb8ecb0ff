#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace corvilo::exchange {

// The values that may fill one field, such as several telephone numbers of a card: the
// preferred one, else the first, fills the field, and the others are kept as lines of the
// remarks, "電話 (CELL): 0912…", rather than dropped.
class FieldCandidates {
public:
    // Says what kind a value is (its types, or its column); asked only for the values that
    // do not fill the field, as most cards have one of each kind.
    using Label = std::function<QString()>;

    // One value that does not fill the field, and what it came from.
    struct Extra {
        qint64 source = 0;
        QString label;  // "電話 (CELL)"
        QString value;
    };

    // `rank` lower is preferred; `source` says where the value came from (a card's line).
    void add(QString value, Label label, int rank = 1000, qint64 source = 0);
    bool isEmpty() const { return candidates_.isEmpty(); }

    // The chosen value (empty when none); the others are appended to `extras`.
    QString choose(QStringView caption, QStringList& extras) const;
    // The same, with the others and where they came from appended to `sources` and the
    // chosen one's source in `chosen`.
    QString choose(QStringView caption, QStringList& extras, QList<Extra>* sources,
                   qint64* chosen) const;

private:
    struct Candidate {
        QString value;
        Label label;
        int rank;
        qint64 source;
    };
    QList<Candidate> candidates_;
};

}  // namespace corvilo::exchange
