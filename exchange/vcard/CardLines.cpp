/*
 * Joins a card's physical lines into logical ones and reduces each to a key that stays the same
 * when a property is merely spelled differently. Splitting takes two passes: lines are joined
 * first, and only then parsed and keyed, because a key needs the whole value. The digest hashes
 * those keys, or the content of a line that is no property.
 */
#include "CardLines.h"

#include <QCryptographicHash>
#include <QMap>
#include <algorithm>

#include "VCardText.h"

namespace corvilo::exchange {

std::vector<CardLine> splitCardLines(const QByteArray& text) {
    std::vector<CardLine> lines;
    qsizetype start = 0;
    bool softBreak = false;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArrayView physical = QByteArrayView(text).sliced(start, end - start);
        QByteArrayView content = physical;
        while (content.endsWith('\n') || content.endsWith('\r')) content.chop(1);
        const bool continues =
            !lines.empty() && (softBreak || content.startsWith(' ') || content.startsWith('\t'));
        if (continues) {
            CardLine& line = lines.back();
            line.raw.append(physical);
            // A soft break loses its "=" and the next line is appended whole, so "=E5=" and
            // "=8F=B0" give "=E5=8F=B0". A fold loses only its one leading space or tab.
            if (softBreak) line.content.chop(1);
            line.content.append(softBreak ? content : content.sliced(1));
        } else {
            lines.push_back({physical.toByteArray(), content.toByteArray(), std::nullopt, {}});
        }
        const QByteArray& logical = lines.back().content;
        softBreak = false;
        // A base64 value may end in "=" as padding, so the encoding parameter has to confirm a
        // soft break.
        if (logical.endsWith('=')) {
            const std::optional<VCardProperty> property = VCardProperty::parse(logical);
            softBreak = property && property->hasParameterValue("ENCODING", "QUOTED-PRINTABLE");
        }
        start = end;
    }
    for (CardLine& line : lines) {
        line.property = VCardProperty::parse(line.content);
        line.key = line.property ? propertyKey(*line.property) : line.content;
    }
    return lines;
}

QByteArray propertyKey(const VCardProperty& property) {
    QMap<QByteArray, QByteArrayList> parameters;
    // The map orders parameters by name, so their order in the card does not count.
    for (const VCardProperty::Parameter& parameter : property.parameters()) {
        if (!parameters.contains(parameter.name)) {
            QByteArrayList values = property.parameterValues(parameter.name);
            std::sort(values.begin(), values.end());
            parameters.insert(parameter.name, values);
        }
    }
    QByteArray key =
        property.group.isEmpty() ? property.name : property.group + '.' + property.name;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        key += ';' + it.key() + '=' + it.value().join(',');
    const QStringList parts = VCardText::splitStructured(QString::fromUtf8(property.value));
    // U+001F marks the component borders, which keeps "a;b" (two parts) apart from "a\;b" (one
    // part holding a semicolon).
    return key + ':' + parts.join(QChar(0x1f)).toUtf8();
}

QByteArray cardDigest(const QByteArray& card) {
    return cardDigest(splitCardLines(card));
}

QByteArray cardDigest(const std::vector<CardLine>& lines) {
    QByteArrayList keys;
    keys.reserve(static_cast<qsizetype>(lines.size()));
    for (const CardLine& line : lines) {
        if (!line.property) {
            if (!line.content.trimmed().isEmpty()) keys.append(line.content);
            continue;
        }
        const QByteArray& name = line.property->name;
        if (name == "PRODID" || name == "REV") continue;
        keys.append(line.key);
    }
    // Sorting makes the order of properties irrelevant, but a repeated property still counts
    // twice.
    std::sort(keys.begin(), keys.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray& key : keys) {
        // The length prefix fixes where each key ends: "ab", "c" hash as "2:ab1:c", but "a", "bc"
        // as "1:a2:bc".
        hash.addData(QByteArray::number(key.size()) + ':');
        hash.addData(key);
    }
    return hash.result().toHex();
}

}  // namespace corvilo::exchange
