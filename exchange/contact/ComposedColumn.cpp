/*
 * Recognises table headers that carry one part of an address or a birthday, groups those that
 * belong together, and builds one text from a row's cells. Each header is parsed once, in find(),
 * which leaves every group with (part, column) pairs; value() then reads a row by these indexes
 * alone. A row must therefore have its cells in the order of the headers given to find(). A group
 * is created only when a header for it turns up and gets that part at once, so representative()
 * has a first part to read.
 */
#include "ComposedColumn.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>

#include "ContactColumns.h"
#include "ContactText.h"

namespace corvilo::exchange {

namespace {

// The parts of an address, numbered as a vCard ADR orders them; a formatted address
// stands for all of them.
enum AddressPart { kPoBox, kExtended, kStreet, kLocality, kRegion, kCode, kCountry, kFormatted };

// Birthday parts.
enum DatePart { kYear, kMonth, kDay };

struct PartName {
    QStringView name;
    int part;
};

// After "Home ", "Work ", "Business " or "Other " (Thunderbird, Outlook).
constexpr PartName kPrefixedParts[] = {{u"Address", kStreet},      {u"Street", kStreet},
                                       {u"Address 2", kStreet},    {u"Street 2", kStreet},
                                       {u"Street 3", kStreet},     {u"City", kLocality},
                                       {u"State", kRegion},        {u"ZipCode", kCode},
                                       {u"Postal Code", kCode},    {u"Zip", kCode},
                                       {u"Country", kCountry},     {u"Country/Region", kCountry},
                                       {u"Address PO Box", kPoBox}};

// After "Address N - " (Google).
constexpr PartName kNumberedParts[] = {
    {u"Formatted", kFormatted}, {u"Street", kStreet},
    {u"City", kLocality},       {u"PO Box", kPoBox},
    {u"Region", kRegion},       {u"Postal Code", kCode},
    {u"Country", kCountry},     {u"Extended Address", kExtended}};

constexpr PartName kDateParts[] = {
    {u"Birth Year", kYear}, {u"Birth Month", kMonth}, {u"Birth Day", kDay}};

// The prefixes' order of preference after Google's numbered addresses.
constexpr QStringView kPrefixes[] = {u"Home", u"Business", u"Work", u"Other"};

// Compares whole names, so "Address 2" is not taken for "Address" and the order of a table does
// not matter.
std::optional<int> partNamed(QStringView name, const auto& parts) {
    for (const PartName& part : parts) {
        if (name.compare(part.name, Qt::CaseInsensitive) == 0) return part.part;
    }
    return std::nullopt;
}

// The address group a header belongs to, as its rank of preference and its label, and
// which part it is.
struct AddressHeader {
    // Also the key find() groups by: headers of equal rank make up one address.
    int rank;
    QString label;
    int part;
};

// Tries the numbered form first, then the prefixes. "Address 2 - City" gives rank 2, label
// "Address 2" and kLocality; "work city" gives rank 2002, label "Work Address" and kLocality.
std::optional<AddressHeader> addressHeader(QStringView header) {
    static const QRegularExpression numbered(QStringLiteral("^Address (\\d+) - (.+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = header.trimmed().toString();
    if (const QRegularExpressionMatch match = numbered.match(trimmed); match.hasMatch()) {
        const std::optional<int> part = partNamed(match.capturedView(2), kNumberedParts);
        const int number = match.capturedView(1).toInt();
        // A number too large for an int is read as 0 and refused here as well. The limit of 1000
        // keeps every numbered address below the prefixed ones, whose ranks start at 2000.
        if (!part || number <= 0 || number > 1000) return std::nullopt;
        return AddressHeader{number, QStringLiteral("Address %1").arg(number), *part};
    }
    for (int i = 0; i < static_cast<int>(std::size(kPrefixes)); ++i) {
        const QStringView prefix = kPrefixes[i];
        // The length is tested first: it ensures that the character after the prefix exists and
        // that at least one more follows it.
        if (trimmed.size() <= prefix.size() + 1 ||
            !trimmed.startsWith(prefix, Qt::CaseInsensitive) || trimmed[prefix.size()] != u' ')
            continue;
        const std::optional<int> part =
            partNamed(QStringView(trimmed).sliced(prefix.size() + 1), kPrefixedParts);
        if (part)
            return AddressHeader{2000 + i, prefix.toString() + QStringLiteral(" Address"), *part};
    }
    return std::nullopt;
}

// A number of one or two digits (a month, a day) with a leading zero; other text as it is.
QString twoDigits(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    // "7" becomes "07" and "12" stays. Text that is no number, such as "March" or an empty cell,
    // fails toInt() and comes back unchanged.
    return ok && number >= 0 && number < 100 ? QStringLiteral("%1").arg(number, 2, 10, QChar(u'0'))
                                             : text;
}

}  // namespace

QList<ComposedColumn> ComposedColumn::find(const QStringList& columns) {
    // The map's ascending keys give the order of preference, wherever the columns stand in the
    // table: "Address 1 - City" precedes "Home City" even when it comes later.
    std::map<int, ComposedColumn> addresses;  // by rank
    std::optional<ComposedColumn> birthday;
    for (int column = 0; column < columns.size(); ++column) {
        if (const std::optional<AddressHeader> header = addressHeader(columns[column])) {
            auto group = addresses.find(header->rank);
            if (group == addresses.end())
                group = addresses
                            .emplace(header->rank,
                                     ComposedColumn(Kind::Address, data::kAddress, header->label))
                            .first;
            // Columns are visited from left to right, so the parts stay in column order; address()
            // and birthday() rely on this when two columns hold the same part.
            group->second.parts_.append({header->part, column});
        } else if (const std::optional<int> part =
                       partNamed(QStringView(columns[column]).trimmed(), kDateParts)) {
            if (!birthday)
                birthday = ComposedColumn(Kind::Birthday, data::kBDay, QStringLiteral("Birthday"));
            birthday->parts_.append({*part, column});
        }
    }
    QList<ComposedColumn> found;
    for (auto& [rank, group] : addresses) found.append(std::move(group));
    if (birthday) found.append(std::move(*birthday));
    return found;
}

bool ComposedColumn::contains(int column) const {
    return std::any_of(parts_.cbegin(), parts_.cend(),
                       [column](const auto& part) { return part.second == column; });
}

QString ComposedColumn::value(const QStringList& row) const {
    return kind_ == Kind::Address ? address(row) : birthday(row);
}

QString ComposedColumn::address(const QStringList& row) const {
    // One slot for each part up to the country. kFormatted has none, so it must return before the
    // slots are indexed.
    QStringList parts(kCountry + 1);
    QStringList streets;
    for (const auto& [part, column] : parts_) {
        // value() gives an empty string for a column beyond the row's end, so a short row merely
        // lacks those parts.
        const QString value = row.value(column).trimmed();
        if (value.isEmpty()) continue;
        // A formatted address replaces whatever parts were gathered before it, and is returned
        // with its surrounding spaces.
        if (part == kFormatted) return row.value(column);
        // Street lines add up, "1 Main St" and "Apt 4" giving "1 Main St, Apt 4", while any other
        // part keeps its first value that is not empty.
        if (part == kStreet)
            streets.append(value);
        else if (parts[part].isEmpty())
            parts[part] = value;
    }
    parts[kStreet] = streets.join(QStringLiteral(", "));
    return ContactText::composeAddress(parts);
}

QString ComposedColumn::birthday(const QStringList& row) const {
    QString year, month, day;
    for (const auto& [part, column] : parts_) {
        QString& slot = part == kYear ? year : part == kMonth ? month : day;
        // The first column with a value wins; a later one for the same part is read only while the
        // slot is empty.
        if (slot.isEmpty()) slot = row.value(column).trimmed();
    }
    // A year alone is returned without dashes, and a row with no part at all gives an empty
    // string. Otherwise 1980, 7 and 4 give "1980-07-04", or "--07-04" without the year.
    if (month.isEmpty() && day.isEmpty()) return year;
    const QString monthDay = twoDigits(month) + u'-' + twoDigits(day);
    return year.isEmpty() ? QStringLiteral("--") + monthDay : year + u'-' + monthDay;
}

}  // namespace corvilo::exchange
