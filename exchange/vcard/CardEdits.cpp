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
qsizetype indexOutsideQuotes(QByteArrayView text, char wanted) {
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == wanted && !quoted)
            return i;
    }
    return -1;
}

// The name with its group and parameters, as written.
QByteArrayView headOf(const QByteArray& content) {
    const qsizetype colon = indexOutsideQuotes(content, ':');
    return colon < 0 ? QByteArrayView(content) : QByteArrayView(content).first(colon);
}

// The head without the parameters named `names` (upper case); the others stay as written.
QByteArray headWithout(QByteArrayView head, std::initializer_list<QByteArrayView> names) {
    QByteArray out;
    bool first = true;
    while (true) {
        const qsizetype semicolon = indexOutsideQuotes(head, ';');
        const QByteArrayView piece = semicolon < 0 ? head : head.first(semicolon);
        const qsizetype equals = piece.indexOf('=');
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
    static const QRegularExpression plain(QStringLiteral("^[0-9+*#().\\-]+$"));
    if (!plain.match(number).hasMatch()) return std::nullopt;
    return "tel:" + number.toLatin1();
}

QByteArray genderValue(const QString& sex) {
    const QByteArray code = VCardWriter::sexCode(sex);
    // The letter alone reads back as this text.
    if ((code == "M" && sex == u"男") || (code == "F" && sex == u"女")) return code;
    return code + ';' + escaped(sex);
}

QByteArray structuredName(const QString& name) {
    ContactRecord record;
    record[ContactText::hasEastAsianScript(name) ? data::kCName : data::kEName] = name;
    return VCardWriter::structuredNameValue(record);
}

QByteArray birthdayLine(QByteArray head, const QString& birthday, VCardVersion version) {
    bool asText = false;
    const QByteArray value = VCardWriter::birthdayValue(birthday, version, &asText);
    if (asText) head.append(";VALUE=text");
    return head + ':' + value;
}

QByteArray addressValue(const QString& address) {
    return ";;" + escaped(address) + ";;;;";
}

QByteArray icqUri(const QString& icq) {
    return "icq:" + QUrl::toPercentEncoding(icq);
}

// The property of `line` holding `text`, in the card's version; its group and other
// parameters stay as they were.
QByteArray rewritten(const KeptCard::Line& line, const QString& text, VCardVersion version) {
    const VCardProperty& property = *line.property;
    const QByteArray& name = property.name;
    QByteArray head = headWithout(headOf(line.content), {"ENCODING", "CHARSET"});
    if (name == "TEL") {
        const bool uri = property.value.trimmed().toLower().startsWith("tel:") ||
                         property.hasParameterValue("VALUE", "uri");
        if (uri) {
            if (const std::optional<QByteArray> value = telUri(text)) return head + ':' + *value;
            head = headWithout(head, {"VALUE"});
            if (version == VCardVersion::V40) head.append(";VALUE=text");
        }
        return head + ':' + escaped(text);
    }
    if (name == "IMPP") return head + ':' + icqUri(text);
    if (name == "ADR") {
        const bool labelled = !property.firstParameterValue("LABEL").isEmpty();
        head = headWithout(head, {"LABEL"});
        if (labelled) head += ";LABEL=\"" + VCardText::encodeCaretEscapes(text).toUtf8() + '"';
        return head + ':' + addressValue(text);
    }
    if (name == "GENDER") return head + ':' + genderValue(text);
    if (name == "BDAY") return birthdayLine(headWithout(head, {"VALUE"}), text, version);
    if (name == "N") return head + ':' + structuredName(text);
    return head + ':' + escaped(text);
}

// A new property for a field the card did not have.
QByteArray added(int field, const QString& text, VCardVersion version) {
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

// Texts alike but for their line ends: a card brings LF back for CR LF.
bool sameText(const QString& a, const QString& b) {
    if (a == b) return true;
    QString left = a;
    QString right = b;
    return left.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) ==
           right.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QByteArray revisionStamp(const QDateTime& now, VCardVersion version) {
    const QString format = version == VCardVersion::V40
                               ? QStringLiteral("yyyyMMdd'T'HHmmss'Z'")
                               : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
    return now.toUTC().toString(format).toLatin1();
}

// The index of the line of `name` in the card, -1 when it has none.
qsizetype propertyLine(const KeptCard& card, QByteArrayView name) {
    const std::vector<KeptCard::Line>& lines = card.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].property && lines[i].property->name == name) return static_cast<qsizetype>(i);
    }
    return -1;
}

}  // namespace

CardEdits::CardEdits(const KeptCard& card, const ContactRecord& record) : card_(card) {
    const ContactRecord& shown = card.record();
    note_ = card.contact().sources.note;
    for (int field = 0; field < data::kColumnCount; ++field) {
        if (!sameText(shown[field], record[field])) editField(field, shown[field], record[field]);
    }
}

void CardEdits::editField(int field, const QString& before, const QString& after) {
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
    const CardSources& sources = card_.contact().sources;
    const RemarkLines split(remark, sources);
    note_ = split.note();
    if (!sameText(note_, sources.note)) {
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
    // Each line is the property of the same label it showed, in order.
    std::vector<bool> paired(static_cast<size_t>(sources.extras.size()), false);
    for (const RemarkLines::Line& shown : split.lines()) {
        qsizetype match = -1;
        for (qsizetype i = 0; i < sources.extras.size() && match < 0; ++i) {
            if (!paired[static_cast<size_t>(i)] && sources.extras[i].label == shown.label)
                match = i;
        }
        if (match < 0) {
            addRemarkLine(shown.label, shown.value);
            continue;
        }
        paired[static_cast<size_t>(match)] = true;
        const CardSources::Extra& extra = sources.extras[match];
        if (sameText(extra.value, shown.value)) continue;
        const qsizetype line = lineIndex(extra.line);
        replace(data::kRemark, line, shown.value);
        for (qsizetype label : labelsOfAddress(line, extra.value))
            replace(data::kRemark, label, shown.value, true);
    }
    for (qsizetype i = 0; i < sources.extras.size(); ++i) {
        if (paired[static_cast<size_t>(i)]) continue;
        const qsizetype line = lineIndex(sources.extras[i].line);
        remove(data::kRemark, line);
        const QByteArray& group = card_.lines()[static_cast<size_t>(line)].property->group;
        if (group.isEmpty()) continue;
        // Its group's label goes with it when nothing else of the group stays.
        std::vector<qsizetype> labels;
        bool othersStay = false;
        for (size_t other = 0; other < card_.lines().size(); ++other) {
            const auto& property = card_.lines()[other].property;
            if (!property || property->group != group || static_cast<qsizetype>(other) == line)
                continue;
            if (property->name == "X-ABLABEL")
                labels.push_back(static_cast<qsizetype>(other));
            else
                othersStay = true;
        }
        if (!othersStay) {
            for (qsizetype label : labels) remove(data::kRemark, label, true);
        }
    }
}

void CardEdits::addRemarkLine(const QString& label, const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^(\\S+)(?: \\((.*)\\))?$"));
    const QRegularExpressionMatch match = pattern.match(label);
    const QString caption = match.captured(1);
    const QString kind = match.captured(2);
    const bool v4 = card_.version() == VCardVersion::V40;
    QByteArray name;
    QByteArray text = escaped(value);
    if (caption == u"電話") {
        name = "TEL";
    } else if (caption == u"電郵") {
        name = "EMAIL";
    } else if (caption == u"地址") {
        name = "ADR";
        text = addressValue(value);
    } else if (caption == u"ICQ") {
        name = v4 ? "IMPP" : "X-ICQ";
        if (v4) text = icqUri(value);
    } else {
        name = "FN";
    }
    static const QRegularExpression typeList(QStringLiteral("^[A-Za-z0-9-]+(,[A-Za-z0-9-]+)*$"));
    if (kind.isEmpty()) {
        add(data::kRemark, name + ':' + text);
    } else if (typeList.match(kind).hasMatch()) {
        add(data::kRemark, name + ";TYPE=" + kind.toLatin1() + ':' + text);
    } else {
        // A label of its own, as Apple's clients write one: in a group with X-ABLabel.
        if (nextGroup_ == 0) {
            for (const KeptCard::Line& line : card_.lines()) {
                if (!line.property || !line.property->group.startsWith("ITEM")) continue;
                nextGroup_ = std::max(nextGroup_, line.property->group.mid(4).toInt());
            }
        }
        const QByteArray group = "item" + QByteArray::number(++nextGroup_) + '.';
        add(data::kRemark, group + name + ':' + text);
        add(data::kRemark, group + "X-ABLabel:" + escaped(kind));
    }
}

std::vector<qsizetype> CardEdits::labelsOfAddress(qsizetype line, const QString& address) const {
    std::vector<qsizetype> labels;
    const std::vector<KeptCard::Line>& lines = card_.lines();
    const auto& adr = lines[static_cast<size_t>(line)].property;
    if (!adr || adr->name != "ADR") return labels;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& property = lines[i].property;
        if (!property || property->name != "LABEL" || property->group != adr->group) continue;
        if (VCardText::unescape(QString::fromUtf8(property->value)) == address)
            labels.push_back(static_cast<qsizetype>(i));
    }
    return labels;
}

void CardEdits::replace(int field, qsizetype line, const QString& text, bool follows) {
    const KeptCard::Line& was = card_.lines()[static_cast<size_t>(line)];
    QByteArray content = rewritten(was, text, card_.version());
    if (content != was.content) edits_.push_back({Kind::Replace, field, line, content, follows});
}

void CardEdits::remove(int field, qsizetype line, bool follows) {
    edits_.push_back({Kind::Remove, field, line, {}, follows});
}

void CardEdits::add(int field, QByteArray content) {
    edits_.push_back({Kind::Add, field, -1, std::move(content), false});
}

std::optional<QByteArray> CardEdits::applyTo(const KeptCard& onto, const QString& uid,
                                             const QDateTime& now) const {
    return applyTo(onto, uid, now, {});
}

std::optional<QByteArray> CardEdits::applyTo(const KeptCard& onto, const QString& uid,
                                             const QDateTime& now,
                                             const std::vector<int>& skipped) const {
    const std::vector<KeptCard::Line>& lines = onto.lines();
    std::vector<std::optional<QByteArray>> replaced(lines.size());
    std::vector<bool> removed(lines.size(), false);
    QList<QByteArray> adds;
    bool changed = false;
    for (const Edit& edit : edits_) {
        if (std::find(skipped.begin(), skipped.end(), edit.field) != skipped.end()) continue;
        changed = true;
        if (edit.kind == Kind::Add) {
            adds.append(edit.content);
            continue;
        }
        // The same line in `onto`: the one that says the same, counted as often; a server
        // may have written it again in another way.
        const std::vector<KeptCard::Line>& own = card_.lines();
        const QByteArray& was = own[static_cast<size_t>(edit.target)].key;
        qsizetype occurrence = 0;
        for (qsizetype i = 0; i < edit.target; ++i)
            occurrence += own[static_cast<size_t>(i)].key == was;
        qsizetype found = -1;
        for (size_t i = 0; i < lines.size() && found < 0; ++i) {
            if (lines[i].key == was && occurrence-- == 0) found = static_cast<qsizetype>(i);
        }
        if (found < 0) {
            if (edit.follows) continue;
            return std::nullopt;  // changed there too
        }
        if (edit.kind == Kind::Replace)
            replaced[static_cast<size_t>(found)] = edit.content;
        else
            removed[static_cast<size_t>(found)] = true;
    }
    const bool v4 = onto.version() == VCardVersion::V40;
    if (!uid.isEmpty() && onto.contact().uid != uid) {
        changed = true;
        const QByteArray value = v4 ? uid.toUtf8() : escaped(uid);
        const qsizetype line = propertyLine(onto, "UID");
        if (line >= 0)
            replaced[static_cast<size_t>(line)] =
                headWithout(headOf(lines[static_cast<size_t>(line)].content), {}) + ':' + value;
        else
            adds.prepend("UID:" + value);
    }
    if (!changed) return onto.text();
    const QByteArray stamp = revisionStamp(now, onto.version());
    const qsizetype revision = propertyLine(onto, "REV");
    if (revision >= 0)
        replaced[static_cast<size_t>(revision)] =
            headWithout(headOf(lines[static_cast<size_t>(revision)].content), {"VALUE"}) + ':' +
            stamp;
    else
        adds.append("REV:" + stamp);

    QByteArray out;
    const auto appendLine = [&](const QByteArray& content) {
        QByteArray folded;
        VCardText::appendFolded(folded, content);
        if (!onto.usesCrLf()) folded.replace("\r\n", "\n");
        out.append(folded);
    };
    const size_t end = lines.size() - 1;  // END:VCARD
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == end) {
            for (const QByteArray& content : adds) appendLine(content);
        }
        if (removed[i]) continue;
        if (replaced[i])
            appendLine(*replaced[i]);
        else
            out.append(lines[i].raw);
    }
    return out;
}

}  // namespace corvilo::exchange
