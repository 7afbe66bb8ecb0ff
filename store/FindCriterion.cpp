/*
 * Turns a search criterion of the form column='text' into a column index and a plain value, and
 * builds such a text from its parts. parse() cuts at the first equals sign, looks the name up,
 * then has readLiteral undo the quoting that build() applies.
 */
#include "FindCriterion.h"

#include "ContactColumns.h"

namespace corvilo::data {

namespace {

constexpr QChar kQuote = u'\'';

qsizetype skipBlanks(const QString& text, qsizetype at) {
    while (at < text.size() && text.at(at) == u' ') ++at;
    return at;
}

// Reads the quoted literal that starts at `at`; returns the index after its closing quote.
std::optional<qsizetype> readLiteral(const QString& text, qsizetype at, QString& value) {
    // Also covers a text that ends right after the equals sign, where `at` is already the size.
    if (at >= text.size() || text.at(at) != kQuote) return std::nullopt;
    for (++at; at < text.size(); ++at) {
        if (text.at(at) != kQuote) {
            value.append(text.at(at));
        } else if (at + 1 < text.size() && text.at(at + 1) == kQuote) {
            value.append(kQuote);
            // Steps over the second quote of the pair, so 'O''Brien' yields O'Brien rather than
            // ending after O.
            ++at;
        } else {
            return at + 1;
        }
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<FindCriterion> FindCriterion::parse(const QString& text) {
    // The first equals sign ends the name, so later ones belong to the value: in city='a=b' the
    // cut is at 4.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) return std::nullopt;
    const auto column = columnByName(QStringView(text).left(equals).trimmed());
    if (!column) return std::nullopt;

    FindCriterion criterion;
    criterion.column = *column;
    const auto end = readLiteral(text, skipBlanks(text, equals + 1), criterion.value);
    if (!end || skipBlanks(text, *end) != text.size()) return std::nullopt;
    if (criterion.value.isNull()) criterion.value = QStringLiteral("");  // '' is a text, not NULL
    return criterion;
}

QString FindCriterion::build(const QString& columnName, const QString& value) {
    QString escaped = value;
    escaped.replace(QString(kQuote), QStringLiteral("''"));
    return columnName + u'=' + kQuote + escaped + kQuote;
}

}  // namespace corvilo::data
