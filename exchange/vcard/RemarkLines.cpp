/*
 * Splits edited remarks into note text and the property lines at their end, by finding the one
 * index where the first stops and the second begins.
 */
#include "RemarkLines.h"

#include <QRegularExpression>

namespace corvilo::exchange {

std::optional<RemarkLines::Line> RemarkLines::parseLine(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("^((?:電話|電郵|地址|ICQ|姓名)(?: \\(.*?\\))?): (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    return Line{match.captured(1), match.captured(2)};
}

RemarkLines::RemarkLines(const QString& remark, const CardSources& shown) {
    const QStringList lines = remark.isEmpty() ? QStringList() : remark.split(u'\n');
    const qsizetype count = lines.size();
    qsizetype first = count;  // the first of the property lines at the end
    while (first > 0 && parseLine(lines[first - 1])) --first;
    const auto noteBefore = [&](qsizetype split) { return lines.first(split).join(u'\n'); };
    qsizetype split = -1;
    for (qsizetype candidate = first; candidate <= count && split < 0; ++candidate) {
        if (noteBefore(candidate) == shown.note) split = candidate;
    }
    // The note itself was edited. With 5 lines, the last 3 readable as properties, and 2 extras
    // shown, the split is max(2, 3) = 3, so the third line stays in the note.
    if (split < 0) split = std::max(first, count - shown.extras.size());
    note_ = noteBefore(split);
    for (qsizetype i = split; i < count; ++i) lines_.append(*parseLine(lines[i]));
}

}  // namespace corvilo::exchange
