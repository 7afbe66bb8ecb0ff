#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The contacts the fault tests store: every value of a contact names its tag and its
// generation (how often it was rewritten), so a row mixing two saves, or cut short, is
// told apart from a whole one. ICQ holds the tag alone, for finding the contact.
namespace corvilo::test::ContactValues {

inline constexpr int kIcqColumn = 7;
inline constexpr int kRemarkColumn = 8;
// Long enough that a save writes more than one page of the file.
inline constexpr int kRemarkPadding = 3000;

inline QString value(const QString& tag, int generation, int column) {
    if (column == kIcqColumn) return tag;
    QString text = QStringLiteral("%1:%2:%3").arg(tag).arg(generation).arg(column);
    if (column == kRemarkColumn) text += QString(kRemarkPadding, QChar(u'a' + generation % 26));
    return text;
}

struct Whole {
    QString tag;
    int generation = 0;
};

// The tag and generation of a stored row when all nine values belong to one save.
inline std::optional<Whole> wholeContact(const QStringList& values) {
    if (values.size() != 9) return std::nullopt;
    const QString& tag = values.at(kIcqColumn);
    const QStringList first = values.at(0).split(u':');
    if (first.size() != 3) return std::nullopt;
    bool ok = false;
    const int generation = first.at(1).toInt(&ok);
    if (!ok) return std::nullopt;
    for (int column = 0; column < 9; ++column) {
        if (values.at(column) != value(tag, generation, column)) return std::nullopt;
    }
    return Whole{tag, generation};
}

}  // namespace corvilo::test::ContactValues
