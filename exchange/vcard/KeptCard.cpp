#include "KeptCard.h"

#include "CardEdits.h"
#include "TextEncoding.h"
#include "VCardImportMapping.h"
#include "VCardReader.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

bool isLine(QByteArrayView content, QByteArrayView wanted) {
    return content.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
}

VCardVersion versionOf(QByteArrayView value) {
    const QByteArrayView version = value.trimmed();
    if (version == "4.0") return VCardVersion::V40;
    if (version == "2.1") return VCardVersion::V21;
    return VCardVersion::V30;
}

}  // namespace

std::optional<KeptCard> KeptCard::read(const QByteArray& text, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    KeptCard card;
    card.text_ = text;
    card.crLf_ = text.contains("\r\n") || !text.contains('\n');
    std::vector<Line> lines = splitCardLines(text);
    size_t first = 0;
    while (first < lines.size() && lines[first].content.trimmed().isEmpty()) ++first;
    if (first == lines.size() || !isLine(lines[first].content, "BEGIN:VCARD"))
        return fail(QStringLiteral("其中沒有名片。"));
    // What stands before BEGIN:VCARD goes with it, and what follows END:VCARD with that.
    for (size_t i = 0; i < first; ++i) lines[first].raw.prepend(lines[i].raw);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));

    RawCard raw;
    raw.restart(1);
    int depth = 0;
    std::optional<size_t> end;
    for (size_t i = 1; i < lines.size() && !end; ++i) {
        Line& line = lines[i];
        if (isLine(line.content, "BEGIN:VCARD")) {
            if (depth++ == 0) raw.nestedCards.append(QStringLiteral("AGENT"));
        } else if (isLine(line.content, "END:VCARD")) {
            if (depth-- == 0) end = i;
        } else if (depth > 0) {
            line.property.reset();  // a line of the nested card
        } else if (line.property) {
            if (line.property->name == "VERSION") {
                raw.version = versionOf(line.property->value);
                continue;
            }
            VCardProperty& property = raw.spareProperty();
            property = *line.property;
            property.line = static_cast<qint64>(i) + 1;
            raw.keepSpareProperty();
        }
    }
    if (!end) return fail(QStringLiteral("名片沒有 END:VCARD 結尾。"));
    for (size_t i = *end + 1; i < lines.size(); ++i) {
        if (!lines[i].content.trimmed().isEmpty())
            return fail(QStringLiteral("一個項目裡有不只一張名片。"));
        lines[*end].raw.append(lines[i].raw);
    }
    lines.resize(*end + 1);
    card.lines_ = std::move(lines);

    VCardProblem problem;
    std::optional<ContactCard> contact =
        VCardImportMapping(TextEncoding::big5()).map(raw, &problem);
    if (!contact) return fail(problem.message);
    card.contact_ = std::move(*contact);
    return card;
}

const KeptCard::Line* KeptCard::sourceLine(qint64 source) const {
    if (source <= 0 || source > static_cast<qint64>(lines_.size())) return nullptr;
    return &lines_[static_cast<size_t>(source - 1)];
}

QByteArray KeptCard::patched(const ContactRecord& record, const QString& uid,
                             const QDateTime& now) const {
    // Made to the card itself, every line edited is there.
    return CardEdits(*this, record).applyTo(*this, uid, now).value_or(text_);
}

std::optional<QByteArray> KeptCard::rebased(const KeptCard& base, const ContactRecord& local,
                                            const QString& uid, const QDateTime& now) const {
    const CardEdits edits(base, local);
    const ContactRecord& agreed = base.record();
    std::vector<int> alreadyHere;
    for (int field = 0; field < data::kColumnCount; ++field) {
        if (local[field] == record()[field]) {
            alreadyHere.push_back(field);  // the same on both sides
        } else if (field != data::kRemark && local[field] != agreed[field] &&
                   record()[field] != agreed[field]) {
            return std::nullopt;  // changed on both sides
        }
    }
    const QString& agreedNote = base.contact().sources.note;
    const QString& note = contact_.sources.note;
    if (edits.note() != agreedNote && note != agreedNote && note != edits.note())
        return std::nullopt;
    return edits.applyTo(*this, uid, now, alreadyHere);
}

}  // namespace corvilo::exchange
