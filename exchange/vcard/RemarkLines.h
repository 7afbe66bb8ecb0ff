#pragma once

#include <QList>
#include <QString>

#include "ContactCard.h"

namespace corvilo::exchange {

// The remarks as the phone book shows a card: the text of its NOTEs, then one line for each
// further telephone, e-mail address, address, ICQ number and name ("電話 (CELL): 0912…").
// Those lines are a view of their properties; split here again, each edited line edits its
// property and the rest edits NOTE.
class RemarkLines {
public:
    struct Line {
        QString label;  // "電話 (CELL)"
        QString value;
    };

    // `remark` as edited from what `shown` (a card's sources) showed. The lines at its end
    // that read as property lines are taken as those, as few as leave the notes as they
    // were, else as many as the card showed.
    RemarkLines(const QString& remark, const CardSources& shown);

    const QString& note() const { return note_; }
    const QList<Line>& lines() const { return lines_; }

    // "電話 (CELL): 0912" as label and value; nothing for a line of another kind.
    static std::optional<Line> parseLine(const QString& line);

private:
    QString note_;
    QList<Line> lines_;
};

}  // namespace corvilo::exchange
