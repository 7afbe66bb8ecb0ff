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

    // `rank` lower is preferred.
    void add(QString value, Label label, int rank = 1000);
    bool isEmpty() const { return candidates_.isEmpty(); }

    // The chosen value (empty when none); the others are appended to `extras`.
    QString choose(QStringView caption, QStringList& extras) const;

private:
    struct Candidate {
        QString value;
        Label label;
        int rank;
    };
    QList<Candidate> candidates_;
};

}  // namespace corvilo::exchange
