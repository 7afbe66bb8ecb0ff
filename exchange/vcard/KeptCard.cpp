#include "KeptCard.h"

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

// The lines from BEGIN:VCARD on, what stands before it going with it; false when the card
// has none.
bool dropLeadingLines(std::vector<CardLine>& lines) {
    size_t first = 0;
    while (first < lines.size() && lines[first].content.trimmed().isEmpty()) ++first;
    if (first == lines.size() || !isLine(lines[first].content, "BEGIN:VCARD")) return false;
    for (size_t i = 0; i < first; ++i) lines[first].raw.prepend(lines[i].raw);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

// The card's properties into `raw`, each named by its line (from 1); the index of its
// END:VCARD, nothing when it has none. A nested card's lines are no properties of it.
std::optional<size_t> collectProperties(std::vector<CardLine>& lines, RawCard& raw) {
    raw.restart(1);
    int depth = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        CardLine& line = lines[i];
        if (isLine(line.content, "BEGIN:VCARD")) {
            if (depth++ == 0) raw.nestedCards.append(QStringLiteral("AGENT"));
        } else if (isLine(line.content, "END:VCARD")) {
            if (depth-- == 0) return i;
        } else if (depth > 0) {
            line.property.reset();
        } else if (line.property && line.property->name == "VERSION") {
            raw.version = versionOf(line.property->value);
        } else if (line.property) {
            VCardProperty& property = raw.spareProperty();
            property = *line.property;
            property.line = static_cast<qint64>(i) + 1;
            raw.keepSpareProperty();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeptCard> KeptCard::read(const QByteArray& text, QString* error, QByteArray* digest) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    KeptCard card;
    card.text_ = text;
    card.crLf_ = text.contains("\r\n") || !text.contains('\n');
    std::vector<Line> lines = splitCardLines(text);
    if (digest) *digest = cardDigest(lines);  // before the lines around the card are dropped
    if (!dropLeadingLines(lines)) return fail(QStringLiteral("其中沒有名片。"));
    RawCard raw;
    const std::optional<size_t> end = collectProperties(lines, raw);
    if (!end) return fail(QStringLiteral("名片沒有 END:VCARD 結尾。"));
    // What follows END:VCARD goes with it.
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

}  // namespace corvilo::exchange
