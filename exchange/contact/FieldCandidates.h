#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvilo::exchange {

// The values that may fill one field, such as several telephone numbers of a card: the
// preferred one, else the first, fills the field, and the others are kept as lines of the
// remarks, "電話 (CELL): 0912…", rather than dropped.
class FieldCandidates {
public:
    // `label` says what kind the value is (its types, or its column); `rank` lower is
    // preferred.
    void add(QString value, QString label, int rank = 1000);
    bool isEmpty() const { return candidates_.isEmpty(); }

    // The chosen value (empty when none); the others are appended to `extras`.
    QString choose(QStringView caption, QStringList& extras) const;

private:
    struct Candidate {
        QString value;
        QString label;
        int rank;
    };
    QList<Candidate> candidates_;
};

}  // namespace corvilo::exchange
