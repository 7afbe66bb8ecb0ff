/*
 * Turns the differences between a kept card and a contact record into edits of single vCard lines,
 * so that what the program does not show survives a change. The constructor compares the fields
 * and collects the edits, their targets counted in the card it was given. applyTo finds each
 * target again by its key in the card it writes to, sets the UID, then the revision, and has the
 * lines put together. patch applies the edits to the same card; rebase applies them to a newer
 * card and gives nothing when the two sides' changes clash.
 */
#include "CardEdits.h"

#include <QRegularExpression>
#include <QUrl>

#include "ContactText.h"
#include "RemarkLines.h"
#include "VCardText.h"
#include "VCardWriter.h"

namespace corvilo::exchange {

using data::ContactRecord;
using Kind = CardEdits::Edit::Kind;

namespace {

// The index of the first `wanted` byte that is not inside double quotes, -1 when none.
qsizetype indexUnquoted(QByteArrayView text, char wanted) {
    // Parameter values may hold separators inside quotes: in ADR;LABEL="a:b":;; the colon wanted
    // is at index 15, not the one at 12.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == wanted && !quoted)
            return i;
    }
    return -1;
}

// The index of the first semicolon not escaped by a backslash, -1 when none.
qsizetype unescapedSemicolon(QByteArrayView value) {
    // The byte after a backslash is skipped whatever it is, so an escaped backslash does not hide
    // a semicolon behind it. In A\;B;C the result is 4.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if (value[i] == ';')
            return i;
    }
    return -1;
}

// The name with its group and parameters, as written.
QByteArrayView headOf(const QByteArray& content) {
    // The first unquoted colon ends the head; later colons belong to the value. Content without
    // one counts as head throughout.
    const qsizetype colon = indexUnquoted(content, ':');
    return colon < 0 ? QByteArrayView(content) : QByteArrayView(content).first(colon);
}

// The head without the parameters named `names` (upper case); the others stay as written.
QByteArray headWithout(QByteArrayView head, std::initializer_list<QByteArrayView> names) {
    // Cuts the head at its unquoted semicolons and copies the pieces not dropped. The first piece
    // is the property's name and stays whatever it is called. Without VALUE,
    // item1.TEL;VALUE=uri;TYPE=cell becomes item1.TEL;TYPE=cell.
    QByteArray out;
    bool first = true;
    while (true) {
        const qsizetype semicolon = indexUnquoted(head, ';');
        const QByteArrayView piece = semicolon < 0 ? head : head.first(semicolon);
        const qsizetype equals = piece.indexOf('=');
        // Only this copy is put in upper case for comparing; the piece itself is appended as
        // written.
        const QByteArray name =
            (equals < 0 ? piece : piece.first(equals)).trimmed().toByteArray().toUpper();
        const bool dropped =
            !first && std::any_of(names.begin(), names.end(), [&](auto n) { return name == n; });
        if (!dropped) {
            if (!first) out.append(';');
            out.append(piece);
        }
        first = false;
        if (semicolon < 0) break;
        head = head.sliced(semicolon + 1);
    }
    return out;
}

QByteArray escaped(QStringView text) {
    QByteArray out;
    VCardText::appendEscaped(out, text);
    return out;
}

// A number that a tel: URI holds as it is typed; nothing for one it would change.
std::optional<QByteArray> telUri(const QString& number) {
    // A space or a letter fails the pattern, so "12 34" gives nothing and the caller has to write
    // it as text. The match also makes the Latin-1 conversion lossless.
    static const QRegularExpression plain(QStringLiteral("^[0-9+*#().\\-]+$"));
    if (!plain.match(number).hasMatch()) return std::nullopt;
    return "tel:" + number.toLatin1();
}

QByteArray genderValue(const QString& sex) {
    // Any text other than the two below follows the code after a semicolon, as GENDER in vCard 4.0
    // allows: code M with the text "Male" gives M;Male.
    const QByteArray code = VCardWriter::sexCode(sex);
    // The letter alone reads back as this text.
    if ((code == "M" && sex == u"男") || (code == "F" && sex == u"女")) return code;
    return code + ';' + escaped(sex);
}

QByteArray structuredName(const QString& name) {
    ContactRecord record;
    // The script decides which name column of a scratch record is filled, and the writer builds N
    // from that record alone.
    record[ContactText::hasEastAsianScript(name) ? data::kCName : data::kEName] = name;
    return VCardWriter::structuredNameValue(record);
}

QByteArray birthdayLine(QByteArray head, const QString& birthday, VCardVersion version) {
    bool asText = false;
    const QByteArray value = VCardWriter::birthdayValue(birthday, version, &asText);
    // The caller must pass a head without VALUE, or the line could carry the parameter twice.
    if (asText) head.append(";VALUE=text");
    return head + ':' + value;
}

QByteArray addressValue(const QString& address) {
    // ADR has seven parts. The whole address goes into the third, the street, because the record
    // does not divide it; the other six stay empty.
    return ";;" + escaped(address) + ";;;;";
}

QByteArray icqUri(const QString& icq) {
    return "icq:" + QUrl::toPercentEncoding(icq);
}

// A telephone's line: a tel: URI stays one where it holds the number as typed.
QByteArray telLine(QByteArray head, const VCardProperty& property, const QString& text,
                   VCardVersion version) {
    // Either sign is enough: a value that starts with tel:, or a VALUE=uri parameter.
    const bool uri = property.value.trimmed().toLower().startsWith("tel:") ||
                     property.hasParameterValue("VALUE", "uri");
    if (uri) {
        if (const std::optional<QByteArray> value = telUri(text)) return head + ':' + *value;
        // The number no longer fits a URI, so a VALUE=uri left in place would misdescribe it. A
        // 4.0 card says VALUE=text instead; a 3.0 card needs no parameter.
        head = headWithout(head, {"VALUE"});
        if (version == VCardVersion::V40) head.append(";VALUE=text");
    }
    return head + ':' + escaped(text);
}

// The property of `line` holding `text`, in the card's version; its group and other
// parameters stay as they were.
QByteArray rewritten(const KeptCard::Line& line, const QString& text, VCardVersion version) {
    // The line must have a parsed property; it is dereferenced unchecked. The edits take their
    // targets from lines that have one.
    const VCardProperty& property = *line.property;
    const QByteArray& name = property.name;
    // The new value is written plain, so an old ENCODING or CHARSET would make a reader decode it
    // wrongly.
    QByteArray head = headWithout(headOf(line.content), {"ENCODING", "CHARSET"});
    if (name == "TEL") return telLine(head, property, text, version);
    if (name == "IMPP") return head + ':' + icqUri(text);
    if (name == "ADR") {
        // A LABEL parameter repeats the address as text, so it is renewed with it. It is only
        // written where there was one, and caret escapes keep quotes in the address from ending
        // the quoted value.
        const bool labelled = !property.firstParameterValue("LABEL").isEmpty();
        head = headWithout(head, {"LABEL"});
        if (labelled) head += ";LABEL=\"" + VCardText::encodeCaretEscapes(text).toUtf8() + '"';
        return head + ':' + addressValue(text);
    }
    if (name == "GENDER") return head + ':' + genderValue(text);
    if (name == "BDAY") return birthdayLine(headWithout(head, {"VALUE"}), text, version);
    if (name == "N") return head + ':' + structuredName(text);
    if (name == "ORG") {
        // A company named by its ORG: the name is its first part, the units stay.
        const qsizetype semicolon = unescapedSemicolon(property.value);
        // With the new name "New", a value of Old;Sales becomes New;Sales. The tail is copied
        // still escaped, so it must not go through escaped() again.
        return head + ':' + escaped(text) +
               (semicolon < 0 ? QByteArray() : property.value.sliced(semicolon));
    }
    return head + ':' + escaped(text);
}

// A new property for a field the card did not have.
QByteArray added(int field, const QString& text, VCardVersion version) {
    // GENDER and IMPP are 4.0 properties, so a 3.0 card gets X-GENDER and X-ICQ in their place.
    const bool v4 = version == VCardVersion::V40;
    switch (field) {
        case data::kCName:
            return "FN;LANGUAGE=zh-Hant:" + escaped(text);
        case data::kEName:
            return "FN;LANGUAGE=en:" + escaped(text);
        case data::kSex:
            return v4 ? "GENDER:" + genderValue(text) : "X-GENDER:" + escaped(text);
        case data::kBDay:
            return birthdayLine("BDAY", text, version);
        case data::kAddress:
            return "ADR:" + addressValue(text);
        case data::kTp:
            return (v4 ? "TEL;VALUE=text;TYPE=voice:" : "TEL;TYPE=VOICE:") + escaped(text);
        case data::kEmail:
            return (v4 ? "EMAIL:" : "EMAIL;TYPE=INTERNET:") + escaped(text);
        case data::kIcq:
            return v4 ? "IMPP:" + icqUri(text) : "X-ICQ:" + escaped(text);
        default:
            return "NOTE:" + escaped(text);
    }
}

// The name and value of a new property for a remark line of `caption` ("電話").
std::pair<QByteArray, QByteArray> remarkProperty(const QString& caption, const QString& value,
                                                 VCardVersion version) {
    const bool v4 = version == VCardVersion::V40;
    if (caption == u"電話") return {"TEL", escaped(value)};
    if (caption == u"電郵") return {"EMAIL", escaped(value)};
    if (caption == u"地址") return {"ADR", addressValue(value)};
    if (caption == u"ICQ")
        return v4 ? std::pair{QByteArray("IMPP"), icqUri(value)}
                  : std::pair{QByteArray("X-ICQ"), escaped(value)};
    // Any other caption is taken as a further name.
    return {"FN", escaped(value)};
}

// Texts alike but for their line ends: a card brings LF back for CR LF.
bool sameText(const QString& a, const QString& b) {
    if (a == b) return true;
    QString left = a;
    QString right = b;
    return left.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) ==
           right.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QByteArray revisionStamp(const QDateTime& now, VCardVersion version) {
    // The Z in both formats is literal text, so the time has to be converted to UTC before it is
    // formatted. 4.0 takes the compact form, 3.0 the one with hyphens and colons.
    const QString format = version == VCardVersion::V40
                               ? QStringLiteral("yyyyMMdd'T'HHmmss'Z'")
                               : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
    return now.toUTC().toString(format).toLatin1();
}

// The index of the line of `name` in the card, -1 when it has none.
qsizetype propertyLine(const KeptCard& card, QByteArrayView name) {
    const std::vector<KeptCard::Line>& lines = card.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Names are compared as they are, so callers pass them in upper case, the form the parsed
        // names have. Of several such lines the first counts.
        if (lines[i].property && lines[i].property->name == name) return static_cast<qsizetype>(i);
    }
    return -1;
}

// The line with its name, group and parameters as written but for `dropped`, and `value`.
QByteArray withValue(const KeptCard::Line& line, std::initializer_list<QByteArrayView> dropped,
                     const QByteArray& value) {
    return headWithout(headOf(line.content), dropped) + ':' + value;
}

}  // namespace

CardEdits::CardEdits(const KeptCard& card, const ContactRecord& record) : card_(card) {
    const ContactRecord& shown = card.record();
    // Starts as the card's own note, so that note_ holds the right text even when the remark field
    // is unchanged and editRemarks never runs.
    note_ = card.contact().sources.note;
    for (int field = 0; field < data::kColumnCount; ++field) {
        if (!sameText(shown[field], record[field])) editField(field, shown[field], record[field]);
    }
}

void CardEdits::editField(int field, const QString& before, const QString& after) {
    // Names and remarks can each touch several lines of the card and have their own methods. Every
    // other field comes from at most one line, apart from the LABEL lines of an address.
    if (field == data::kCName || field == data::kEName) {
        editName(field, before, after);
        return;
    }
    if (field == data::kRemark) {
        editRemarks(after);
        return;
    }
    const qsizetype line = lineIndex(card_.contact().sources.field[static_cast<size_t>(field)]);
    if (line < 0) {
        if (!after.isEmpty()) add(field, added(field, after, card_.version()));
        return;
    }
    // The labels are looked up by the address before the edit, the text they still hold. They are
    // marked as following, so a rebase does not fail when the other card has lost them.
    const std::vector<qsizetype> labels =
        field == data::kAddress ? labelsOfAddress(line, before) : std::vector<qsizetype>();
    if (after.isEmpty()) {
        remove(field, line);
        for (qsizetype label : labels) remove(field, label, true);
        return;
    }
    replace(field, line, after);
    for (qsizetype label : labels) replace(field, label, after, true);
}

void CardEdits::editName(int field, const QString& before, const QString& after) {
    const CardSources& sources = card_.contact().sources;
    const qsizetype line = lineIndex(sources.field[static_cast<size_t>(field)]);
    const qsizetype structured = lineIndex(sources.structuredName);
    // N follows a name it spells out; its parts stay while the name does.
    if (structured >= 0 && structured != line && !after.isEmpty()) {
        // N is rewritten only if its parts compose to exactly the name before the edit. An N that
        // says something else was not the source of this name and is left alone, and so is N when
        // the name is cleared.
        const QStringList parts = VCardText::splitStructured(
            QString::fromUtf8(card_.lines()[structured].property->value));
        const QString spelled = ContactText::composeName(
            parts.value(0), parts.value(1), parts.value(2), parts.value(3), parts.value(4));
        if (spelled == before) replace(field, structured, after, true);
    }
    if (line < 0) {
        if (!after.isEmpty()) add(field, added(field, after, card_.version()));
        return;
    }
    // A vCard needs an FN, so a cleared name removes its line only if that is an FN and the card
    // has another. Otherwise the line stays with an empty value.
    const bool anotherName =
        std::count_if(card_.lines().begin(), card_.lines().end(), [](const KeptCard::Line& other) {
            return other.property && other.property->name == "FN";
        }) > 1;
    if (after.isEmpty() && anotherName && card_.lines()[line].property->name == "FN")
        remove(field, line);
    else
        replace(field, line, after);
}

void CardEdits::editRemarks(const QString& remark) {
    const RemarkLines split(remark, card_.contact().sources);
    // The free text must be set before editNotes, which compares it with the card's note.
    note_ = split.note();
    editNotes();
    // Each line is the property of the same label it showed, in order.
    const QList<CardSources::Extra>& extras = card_.contact().sources.extras;
    // Marks the card's properties already matched to a remark line, so that two lines with the
    // same label do not both take the first. If the card shows 1 and 2 under one label and the
    // remark keeps only 2, the first property is rewritten to 2 and the second, left unpaired, is
    // removed below.
    std::vector<bool> paired(static_cast<size_t>(extras.size()), false);
    for (const RemarkLines::Line& shown : split.lines()) {
        qsizetype match = 0;
        while (match < extras.size() &&
               (paired[static_cast<size_t>(match)] || extras[match].label != shown.label))
            ++match;
        if (match == extras.size()) {
            // No unpaired property has this label, so the line is new. A changed label also ends
            // here, and the property it showed before is removed at the end.
            addRemarkLine(shown.label, shown.value);
            continue;
        }
        paired[static_cast<size_t>(match)] = true;
        const CardSources::Extra& extra = extras[match];
        if (sameText(extra.value, shown.value)) continue;
        const qsizetype line = lineIndex(extra.line);
        replace(data::kRemark, line, shown.value);
        for (qsizetype label : labelsOfAddress(line, extra.value))
            replace(data::kRemark, label, shown.value, true);
    }
    for (qsizetype i = 0; i < extras.size(); ++i) {
        // A property that no line of the remark claimed was deleted by the user.
        if (!paired[static_cast<size_t>(i)]) removeWithItsLabel(lineIndex(extras[i].line));
    }
}

void CardEdits::editNotes() {
    const CardSources& sources = card_.contact().sources;
    if (sameText(note_, sources.note)) return;
    // The remark shows the notes as one text, so the first NOTE takes all of the new text and the
    // others go; left in place they would repeat their part. An emptied note removes them all.
    for (qsizetype i = 0; i < sources.notes.size(); ++i) {
        const qsizetype line = lineIndex(sources.notes[i]);
        if (i == 0 && !note_.isEmpty())
            replace(data::kRemark, line, note_);
        else
            remove(data::kRemark, line);
    }
    if (sources.notes.isEmpty() && !note_.isEmpty())
        add(data::kRemark, added(data::kRemark, note_, card_.version()));
}

void CardEdits::removeWithItsLabel(qsizetype line) {
    remove(data::kRemark, line);
    const std::vector<KeptCard::Line>& lines = card_.lines();
    const QByteArray& group = lines[static_cast<size_t>(line)].property->group;
    if (group.isEmpty()) return;
    // Its group's label goes with it when nothing else of the group stays.
    std::vector<qsizetype> labels;
    for (size_t other = 0; other < lines.size(); ++other) {
        const auto& property = lines[other].property;
        if (!property || property->group != group || static_cast<qsizetype>(other) == line)
            continue;
        // Another property still uses the group, so its label has to stay; returning here drops
        // the labels collected so far.
        if (property->name != "X-ABLABEL") return;
        labels.push_back(static_cast<qsizetype>(other));
    }
    for (qsizetype label : labels) remove(data::kRemark, label, true);
}

void CardEdits::addRemarkLine(const QString& label, const QString& value) {
    // Splits a label into its caption and an optional kind in brackets. "電話 (CELL)" gives
    // TEL;TYPE=CELL, while "電話 (Summer house)" has a space, is no type list, and becomes a grouped
    // TEL with an X-ABLabel.
    static const QRegularExpression pattern(QStringLiteral("^(\\S+)(?: \\((.*)\\))?$"));
    const QRegularExpressionMatch match = pattern.match(label);
    const QString kind = match.captured(2);
    const auto [name, text] = remarkProperty(match.captured(1), value, card_.version());
    static const QRegularExpression typeList(QStringLiteral("^[A-Za-z0-9-]+(,[A-Za-z0-9-]+)*$"));
    if (kind.isEmpty()) {
        add(data::kRemark, name + ':' + text);
    } else if (typeList.match(kind).hasMatch()) {
        add(data::kRemark, name + ";TYPE=" + kind.toLatin1() + ':' + text);
    } else {
        // A label of its own, as Apple's clients write one: in a group with X-ABLabel.
        const QByteArray group = nextGroup();
        add(data::kRemark, group + name + ':' + text);
        add(data::kRemark, group + "X-ABLabel:" + escaped(kind));
    }
}

QByteArray CardEdits::nextGroup() {
    // The card is scanned only until a number is known; later calls count on from it. With ITEM2
    // as the highest group the next is item3, and a card without such groups starts at item1. A
    // suffix that is no number counts as 0.
    if (nextGroup_ == 0) {
        for (const KeptCard::Line& line : card_.lines()) {
            if (line.property && line.property->group.startsWith("ITEM"))
                nextGroup_ = std::max(nextGroup_, line.property->group.mid(4).toInt());
        }
    }
    return "item" + QByteArray::number(++nextGroup_) + '.';
}

std::vector<qsizetype> CardEdits::labelsOfAddress(qsizetype line, const QString& address) const {
    std::vector<qsizetype> labels;
    const std::vector<KeptCard::Line>& lines = card_.lines();
    const auto& adr = lines[static_cast<size_t>(line)].property;
    if (!adr || adr->name != "ADR") return labels;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& property = lines[i].property;
        // In 3.0 a delivery label is a property of its own. It belongs to this address only if the
        // group is the same and its text equals the address, so a label with other wording is
        // never overwritten.
        if (!property || property->name != "LABEL" || property->group != adr->group) continue;
        if (VCardText::unescape(QString::fromUtf8(property->value)) == address)
            labels.push_back(static_cast<qsizetype>(i));
    }
    return labels;
}

void CardEdits::replace(int field, qsizetype line, const QString& text, bool follows) {
    const KeptCard::Line& was = card_.lines()[static_cast<size_t>(line)];
    QByteArray content = rewritten(was, text, card_.version());
    // A rewrite that yields the same bytes is no edit, so it neither marks the card as changed nor
    // renews its revision.
    if (content != was.content) edits_.push_back({Kind::Replace, field, line, content, follows});
}

void CardEdits::remove(int field, qsizetype line, bool follows) {
    edits_.push_back({Kind::Remove, field, line, {}, follows});
}

void CardEdits::add(int field, QByteArray content) {
    // An added line has no target; place handles it before it would look at the -1.
    edits_.push_back({Kind::Add, field, -1, std::move(content), false});
}

std::optional<QByteArray> CardEdits::applyTo(const KeptCard& onto, const QString& uid,
                                             const QDateTime& now) const {
    return applyTo(onto, uid, now, {});
}

// What becomes of the lines of the card the edits are made to.
struct CardEdits::Outcome {
    // Both vectors have one entry per line of the card written to, so their indexes are those of
    // onto.lines(), not of the card the edits came from.
    explicit Outcome(size_t lines) : replaced(lines), removed(lines, false) {}
    std::vector<std::optional<QByteArray>> replaced;
    std::vector<bool> removed;
    QList<QByteArray> adds;  // before END:VCARD
    bool changed = false;
};

std::optional<QByteArray> CardEdits::applyTo(const KeptCard& onto, const QString& uid,
                                             const QDateTime& now,
                                             const std::vector<int>& skipped) const {
    Outcome outcome(onto.lines().size());
    // Edits of skipped fields are passed over before they are placed, so a target missing for one
    // of them does not fail the whole.
    for (const Edit& edit : edits_) {
        if (std::find(skipped.begin(), skipped.end(), edit.field) == skipped.end() &&
            !place(edit, onto, outcome))
            return std::nullopt;  // changed there too
    }
    setUid(onto, uid, outcome);
    // With no edit placed and the UID right, the card goes back byte for byte and keeps its
    // revision.
    if (!outcome.changed) return onto.text();
    const QByteArray stamp = revisionStamp(now, onto.version());
    const qsizetype revision = propertyLine(onto, "REV");
    if (revision >= 0)
        outcome.replaced[static_cast<size_t>(revision)] =
            withValue(onto.lines()[static_cast<size_t>(revision)], {"VALUE"}, stamp);
    else
        outcome.adds.append("REV:" + stamp);
    return written(onto, outcome);
}

bool CardEdits::place(const Edit& edit, const KeptCard& onto, Outcome& outcome) const {
    outcome.changed = true;
    // An addition has no line to look for and so cannot fail here; rebase has to find clashes
    // between additions itself.
    if (edit.kind == Kind::Add) {
        outcome.adds.append(edit.content);
        return true;
    }
    // The same line in `onto`: the one that says the same, counted as often; a server may
    // have written it again in another way.
    const std::vector<KeptCard::Line>& own = card_.lines();
    const QByteArray& was = own[static_cast<size_t>(edit.target)].key;
    qsizetype occurrence = 0;
    for (qsizetype i = 0; i < edit.target; ++i)
        occurrence += own[static_cast<size_t>(i)].key == was;
    const std::vector<KeptCard::Line>& lines = onto.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // The count goes down only at lines with the right key, since the first test
        // short-circuits. With a count of 1 the first equal line is passed and the second taken.
        if (lines[i].key != was || occurrence-- > 0) continue;
        if (edit.kind == Kind::Replace)
            outcome.replaced[i] = edit.content;
        else
            outcome.removed[i] = true;
        return true;
    }
    // The line is gone or says something else now. That is a conflict for the user's own edit, but
    // not for a line that merely repeats the edited value.
    return edit.follows;
}

void CardEdits::setUid(const KeptCard& onto, const QString& uid, Outcome& outcome) {
    // An empty uid means the card keeps whatever UID it has.
    if (uid.isEmpty() || onto.contact().uid == uid) return;
    outcome.changed = true;
    // In 4.0 a UID is a URI unless marked otherwise, and URIs are not escaped; in 3.0 it is text.
    const QByteArray value = onto.version() == VCardVersion::V40 ? uid.toUtf8() : escaped(uid);
    const qsizetype line = propertyLine(onto, "UID");
    if (line >= 0)
        outcome.replaced[static_cast<size_t>(line)] =
            withValue(onto.lines()[static_cast<size_t>(line)], {}, value);
    else
        outcome.adds.prepend("UID:" + value);
}

QByteArray CardEdits::written(const KeptCard& onto, const Outcome& outcome) {
    QByteArray out;
    const auto appendLine = [&](const QByteArray& content) {
        QByteArray folded;
        VCardText::appendFolded(folded, content);
        // Folding produces CR LF, so a card kept with bare LF has its new lines converted to match
        // the rest.
        if (!onto.usesCrLf()) folded.replace("\r\n", "\n");
        out.append(folded);
    };
    const std::vector<KeptCard::Line>& lines = onto.lines();
    // The card must have at least one line, or this would wrap around. Additions go in ahead of
    // the last line, as nothing may follow the end of the card.
    const size_t end = lines.size() - 1;  // END:VCARD
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == end) {
            for (const QByteArray& content : outcome.adds) appendLine(content);
        }
        if (outcome.removed[i]) continue;
        if (outcome.replaced[i])
            appendLine(*outcome.replaced[i]);
        else
            out.append(lines[i].raw);
    }
    return out;
}

QByteArray CardEdits::patch(const KeptCard& card, const ContactRecord& record, const QString& uid,
                            const QDateTime& now) {
    // Made to the card itself, every line edited is there.
    return CardEdits(card, record).applyTo(card, uid, now).value_or(card.text());
}

std::optional<QByteArray> CardEdits::rebase(const KeptCard& agreed, const ContactRecord& local,
                                            const KeptCard& remote, const QString& uid,
                                            const QDateTime& now) {
    // The edits hold only what changed here since the agreed card; what changed there is already
    // in remote.
    const CardEdits edits(agreed, local);
    std::vector<int> alreadyThere;
    for (int field = 0; field < data::kColumnCount; ++field) {
        const QString& there = remote.record()[field];
        if (sameText(local[field], there)) {
            // Skipping these keeps an addition made on both sides from appearing twice. If agreed
            // has no e-mail and both now show the same one, the local Add is left out.
            alreadyThere.push_back(field);  // the same on both sides
        } else if (field != data::kRemark && !sameText(local[field], agreed.record()[field]) &&
                   !sameText(there, agreed.record()[field])) {
            // With agreed a, local b and remote c there is no telling which to keep. With remote
            // still a, the edit is applied below. The remark is exempt because it combines several
            // properties, which place checks line by line.
            return std::nullopt;  // changed on both sides
        }
    }
    // The note is compared apart from the remark's other lines. Where the agreed card had none,
    // both sides may have added one, and place would accept the second without noticing.
    const QString& agreedNote = agreed.contact().sources.note;
    const QString& note = remote.contact().sources.note;
    if (edits.note() != agreedNote && note != agreedNote && note != edits.note())
        return std::nullopt;
    return edits.applyTo(remote, uid, now, alreadyThere);
}

}  // namespace corvilo::exchange
