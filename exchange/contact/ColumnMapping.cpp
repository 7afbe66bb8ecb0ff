/*
 * Decides which columns of a source fill each contact field, then turns the source's rows into
 * contact records. A mapping is built from the headers alone (byNames) or from the user's choice
 * (chosen); both list column indexes per field in order of preference, and apply reads a row in
 * that order. An address or birthday in parts stands in its field's list as one representative
 * column, with the parts kept in composed_. Name columns are kept apart in nameParts_ and count
 * only while nameFields_ names a field to fill. Everything goes by index, so a row must have its
 * values in the order of the headers the mapping was built from.
 */
#include "ColumnMapping.h"

#include <QRegularExpression>
#include <algorithm>

#include "ContactText.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

// Headers other address books write, and the field each fills. Those of one field are in
// the order in which they are preferred.
struct ForeignHeader {
    QStringView header;
    int field;
};

constexpr ForeignHeader kForeignHeaders[] = {
    {u"Gender", data::kSex},
    {u"Birthday", data::kBDay},
    {u"Phone 1 - Value", data::kTp},
    {u"Mobile Phone", data::kTp},
    {u"Mobile Number", data::kTp},
    {u"Home Phone", data::kTp},
    {u"Business Phone", data::kTp},
    {u"Work Phone", data::kTp},
    {u"Primary Phone", data::kTp},
    {u"Phone 2 - Value", data::kTp},
    {u"Home Phone 2", data::kTp},
    {u"Business Phone 2", data::kTp},
    {u"Other Phone", data::kTp},
    {u"Car Phone", data::kTp},
    {u"Company Main Phone", data::kTp},
    {u"Assistant's Phone", data::kTp},
    {u"Callback", data::kTp},
    {u"Radio Phone", data::kTp},
    {u"ISDN", data::kTp},
    {u"TTY/TDD Phone", data::kTp},
    {u"Telex", data::kTp},
    {u"Fax Number", data::kTp},
    {u"Pager Number", data::kTp},
    {u"Business Fax", data::kTp},
    {u"Home Fax", data::kTp},
    {u"Other Fax", data::kTp},
    {u"Pager", data::kTp},
    {u"E-mail 1 - Value", data::kEmail},
    {u"E-mail Address", data::kEmail},
    {u"Email Address", data::kEmail},
    {u"Primary Email", data::kEmail},
    {u"E-mail 2 - Value", data::kEmail},
    {u"E-mail 2 Address", data::kEmail},
    {u"Secondary Email", data::kEmail},
    {u"E-mail 3 Address", data::kEmail},
    {u"ICQ", data::kIcq},
    {u"Notes", data::kRemark},
};

// The number is cast straight to NamePart, so it must stay in step with that enum's values.
struct ForeignNamePart {
    QStringView header;
    int part;  // ColumnMapping::NamePart
};

// 0 full, 1 given, 2 family, 3 middle.
constexpr ForeignNamePart kForeignNameParts[] = {
    {u"Name", 0},        {u"Display Name", 0}, {u"Given Name", 1},      {u"First Name", 1},
    {u"Family Name", 2}, {u"Last Name", 2},    {u"Additional Name", 3}, {u"Middle Name", 3},
};

// Google's further numbered columns, "Phone 3 - Value", "E-mail 4 - Value": after the
// named ones, in the header's order.
std::optional<int> numberedForeignField(QStringView header) {
    // The anchors keep out related headers such as "Phone 3 - Type"; "phone 3 - value" matches and
    // gives the telephone field.
    static const QRegularExpression numbered(QStringLiteral("^(Phone|E-mail) (\\d+) - Value$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = numbered.match(header.trimmed().toString());
    if (!match.hasMatch()) return std::nullopt;
    return match.capturedView(1).compare(u"Phone", Qt::CaseInsensitive) == 0 ? data::kTp
                                                                             : data::kEmail;
}

bool sameName(QStringView a, QStringView b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

std::optional<int> ourField(QStringView name) {
    // A column name of ours wins over a displayed heading, should a header match both.
    if (const auto byName = data::columnByName(name.trimmed())) return byName;
    for (int i = 0; i < data::kColumnCount; ++i) {
        if (sameName(name, ContactText::columnHeading(i))) return i;
    }
    return std::nullopt;
}

// The `occurrence`-th of the columns named `name` as it stands; else of those named so in
// any case and without surrounding spaces.
qsizetype columnNamed(const QStringList& columns, const QString& name, int occurrence) {
    // The count goes up only on a match, as && stops before seen++ otherwise. With columns
    // "Phone", "phone", "Phone", asking for "Phone" with occurrence 1 passes index 0 and returns
    // 2.
    int seen = 0;
    for (qsizetype column = 0; column < columns.size(); ++column) {
        if (columns[column] == name && seen++ == occurrence) return column;
    }
    // The loose pass counts afresh over all spellings, exact ones included: for the same columns,
    // "PHONE" with occurrence 1 matches nothing above and returns index 1 here.
    seen = 0;
    for (qsizetype column = 0; column < columns.size(); ++column) {
        if (sameName(columns[column], name) && seen++ == occurrence) return column;
    }
    return -1;
}

QString missingColumn(const QStringList& columns, const ColumnChoice::Entry& entry) {
    const QString name = entry.column.trimmed();
    // Occurrences count from 0 inside and from 1 for the user, so occurrence 1 is reported as the
    // 2nd column of that name.
    const QString which = entry.occurrence == 0
                              ? QStringLiteral("「%1」這一欄").arg(name)
                              : QStringLiteral("第 %1 個「%2」欄(欄名中的 # 寫成 \\#)")
                                    .arg(entry.occurrence + 1)
                                    .arg(name);
    // Both texts go in through a single arg call, so a "%2" within a column's name is not taken
    // for a placeholder.
    return QStringLiteral("來源沒有%1;有的欄是:%2").arg(which, columns.join(QStringLiteral("、")));
}

QString missingNameColumns() {
    QStringList headers;
    for (const ForeignNamePart& part : kForeignNameParts) headers.append(part.header.toString());
    return QStringLiteral("來源沒有可組成姓名的欄(%1),無法取用 @name")
        .arg(headers.join(QStringLiteral("、")));
}

}  // namespace

ColumnMapping ColumnMapping::byNames(const QStringList& columns, bool foreignHeaders) {
    ColumnMapping mapping;
    mapping.columns_ = columns;
    // Our own columns go in before any foreign header, which puts them first in their field's
    // list: they win where both hold a value. Two columns for the same field are both kept.
    for (int column = 0; column < columns.size(); ++column) {
        if (const auto field = ourField(columns[column])) mapping.addField(*field, column);
    }
    if (!foreignHeaders) return mapping;
    mapping.addForeignHeaders();
    // The name columns of other address books make up a name for the name fields that no
    // column of ours fills.
    for (const int field : {data::kCName, data::kEName}) {
        if (mapping.fields_[static_cast<size_t>(field)].isEmpty())
            mapping.nameFields_.append(field);
    }
    // The name fields have to be settled first, since name columns are looked for only when a
    // field is left to take the name. Without any such column the fields are cleared again, so
    // that nameFields_ is never set without parts to compose from.
    if (!mapping.nameFields_.isEmpty()) mapping.addNameParts();
    if (mapping.nameParts_.isEmpty()) mapping.nameFields_.clear();
    return mapping;
}

// Other address books' columns, named, numbered ("Phone 3 - Value") and in parts (an
// address, a birthday), in their order of preference.
void ColumnMapping::addForeignHeaders() {
    // The table is the outer loop so that its order decides, not the source's: with "Home Phone"
    // at index 0 and "Mobile Phone" at index 1, the telephone list becomes 1, 0. The check with
    // uses keeps a column from being listed twice, while two columns with the same header both get
    // in.
    for (const ForeignHeader& foreign : kForeignHeaders) {
        for (int column = 0; column < columns_.size(); ++column) {
            if (!uses(column) && sameName(columns_[column], foreign.header))
                addField(foreign.field, column);
        }
    }
    for (int column = 0; column < columns_.size(); ++column) {
        if (uses(column)) continue;
        if (const std::optional<int> field = numberedForeignField(columns_[column]))
            addField(*field, column);
    }
    // Composed columns come last, and one whose representative already fills something is left
    // out.
    for (const ComposedColumn& composed : ComposedColumn::find(columns_)) {
        if (!uses(composed.representative())) addComposed(composed);
    }
}

void ColumnMapping::addNameParts() {
    // Parts are collected in the table's order, which composedName relies on to prefer "Name" to
    // "Display Name". Only nameParts_ is checked for duplicates, so a column that also fills a
    // field can still supply a part of the name.
    for (const ForeignNamePart& part : kForeignNameParts) {
        for (int column = 0; column < columns_.size(); ++column) {
            const bool taken =
                std::any_of(nameParts_.cbegin(), nameParts_.cend(),
                            [column](const auto& kept) { return kept.second == column; });
            if (!taken && sameName(columns_[column], part.header))
                nameParts_.append({static_cast<NamePart>(part.part), column});
        }
    }
}

std::optional<ColumnMapping> ColumnMapping::chosen(const QStringList& columns,
                                                   const ColumnChoice& choice, QString* error) {
    // Nothing is guessed from the headers here: a field's columns are the chosen ones, in the
    // order of the choice's entries, and the first column that cannot be found ends the attempt.
    ColumnMapping mapping;
    mapping.columns_ = columns;
    for (const ColumnChoice::Entry& entry : choice.entries()) {
        const qsizetype found = columnNamed(columns, entry.column, entry.occurrence);
        if (found < 0) {
            *error = missingColumn(columns, entry);
            return std::nullopt;
        }
        mapping.addField(entry.field, static_cast<int>(found));
    }
    // A column that stands for an address or birthday in parts brings its parts along.
    for (const ComposedColumn& composed : ComposedColumn::find(columns)) {
        // The composition goes into composed_ directly, not through addComposed: its
        // representative is already in the field's list, and a second entry would repeat the value
        // in the remarks. Chosen for some other field, the same column is read as a plain one.
        if (mapping.fields_[static_cast<size_t>(composed.field())].contains(
                composed.representative()))
            mapping.composed_.push_back(composed);
    }
    if (!choice.composedNameFields().isEmpty()) {
        mapping.addNameParts();
        if (mapping.nameParts_.isEmpty()) {
            *error = missingNameColumns();
            return std::nullopt;
        }
        mapping.nameFields_ = choice.composedNameFields();
    }
    if (!mapping.mapsAnything()) {
        *error = QStringLiteral("沒有指定任何欄位取自哪一欄,沒有資料可匯入");
        return std::nullopt;
    }
    return mapping;
}

bool ColumnMapping::mapsAnything() const {
    // Name parts count only together with a field that takes the name.
    if (!nameParts_.isEmpty() && !nameFields_.isEmpty()) return true;
    for (const QList<int>& field : fields_) {
        if (!field.isEmpty()) return true;
    }
    return false;
}

void ColumnMapping::addComposed(const ComposedColumn& composed) {
    composed_.push_back(composed);
    addField(composed.field(), composed.representative());
}

const ComposedColumn* ColumnMapping::composedAt(int field, int column) const {
    for (const ComposedColumn& composed : composed_) {
        // The field is compared as well as the column, because one column may be chosen for
        // several fields and is composed only in its own.
        if (composed.field() == field && composed.representative() == column) return &composed;
    }
    return nullptr;
}

bool ColumnMapping::uses(int column) const {
    for (const QList<int>& field : fields_) {
        if (field.contains(column)) return true;
    }
    // Every part of a composed column counts as used, not just its representative, so the parts do
    // not turn up in unusedColumns.
    if (std::any_of(composed_.cbegin(), composed_.cend(),
                    [column](const ComposedColumn& composed) { return composed.contains(column); }))
        return true;
    // Name columns that no field takes are not used, whatever nameParts_ holds.
    if (nameFields_.isEmpty()) return false;
    return std::any_of(nameParts_.cbegin(), nameParts_.cend(),
                       [column](const auto& part) { return part.second == column; });
}

QStringList ColumnMapping::unusedColumns() const {
    QStringList unused;
    for (int column = 0; column < columns_.size(); ++column) {
        if (!uses(column)) unused.append(columns_[column]);
    }
    return unused;
}

QStringList ColumnMapping::columnsOf(int field) const {
    QStringList names;
    for (int column : fields_[static_cast<size_t>(field)]) names.append(columns_.value(column));
    return names;
}

QStringList ColumnMapping::nameColumns() const {
    QList<int> used;
    for (const auto& [part, column] : nameParts_) used.append(column);
    // The parts stand in order of preference; sorting the indexes gives the names back in the
    // source's order. "Given Name" at index 2 and "Family Name" at index 1 are collected as 2, 1
    // and listed as 1, 2.
    std::sort(used.begin(), used.end());
    QStringList names;
    for (int column : used) names.append(columns_.value(column));
    return names;
}

QString ColumnMapping::composedName(const QStringList& row) const {
    QString full, given, family, middle;
    for (const auto& [part, column] : nameParts_) {
        const QString value = row.value(column);
        QString& slot = part == NamePart::Full     ? full
                        : part == NamePart::Given  ? given
                        : part == NamePart::Family ? family
                                                   : middle;
        // The first value that is not empty keeps its slot: with "Name" empty and "Display Name"
        // holding "Ann Lee", the full name is "Ann Lee". A row too short for a column gives an
        // empty value, which leaves the slot open.
        if (slot.isEmpty()) slot = value;
    }
    // A full name makes the separate parts irrelevant; they are put together only without one.
    return full.isEmpty() ? ContactText::composeName(family, given, middle) : full;
}

// The composed name stands in for a contact with neither name: chosen for both name
// fields it fills the one its script says, chosen for one that one.
void ColumnMapping::fillComposedName(const QStringList& row, ContactRecord& record) const {
    // Both fields must be empty even when only one takes the name: if CNAME has a column of its
    // own and ENAME takes the composed name, a row with a CNAME leaves ENAME empty.
    if (nameFields_.isEmpty() || !record[data::kCName].isEmpty() || !record[data::kEName].isEmpty())
        return;
    const QString name = composedName(row);
    if (name.isEmpty()) return;
    const bool byScript = takesComposedName(data::kCName) && takesComposedName(data::kEName);
    if (byScript)
        record[ContactText::hasEastAsianScript(name) ? data::kCName : data::kEName] = name;
    else
        record[nameFields_.first()] = name;
}

// Each field takes the first of its columns that has a value in this row; later values are kept in
// the remarks under their column's name. With "Mobile Phone" 0912 and "Home Phone" 2345, the
// telephone is 0912 and the remarks gain the line "Home Phone: 2345".
ContactRecord ColumnMapping::apply(const QStringList& row) const {
    ContactRecord record;
    QStringList extras;
    for (int field = 0; field < data::kColumnCount; ++field) {
        QString chosen;
        for (int column : fields_[static_cast<size_t>(field)]) {
            const ComposedColumn* composed = composedAt(field, column);
            const QString value = composed ? composed->value(row) : row.value(column);
            // Skipping empty values lets a blank preferred column give way to the next, and keeps
            // bare labels out of the remarks.
            if (value.isEmpty()) continue;
            // Null means that nothing is chosen yet; only values that are not empty get this far,
            // so the first one ends that state.
            if (chosen.isNull())
                chosen = value;
            else
                extras.append(QStringLiteral("%1: %2").arg(
                    composed ? composed->label() : columns_.value(column), value));
        }
        record[field] = chosen.isNull() ? QStringLiteral("") : chosen;
    }
    // This has to follow the loop, since it depends on what both name fields ended up with.
    fillComposedName(row, record);
    if (!extras.isEmpty()) {
        // The extras wait until now because the loop assigns the remarks field too and would
        // overwrite anything appended earlier. They go below the contact's own remarks, one to a
        // line.
        QString& remark = record[data::kRemark];
        if (!remark.isEmpty()) remark.append(u'\n');
        remark.append(extras.join(u'\n'));
    }
    return record;
}

}  // namespace corvilo::exchange
