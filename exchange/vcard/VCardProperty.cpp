#include "VCardProperty.h"

namespace corvilo::exchange {

namespace {

// The index of the first `wanted` byte at or after `from` that is not inside double quotes.
qsizetype indexOutsideQuotes(QByteArrayView text, char wanted, qsizetype from = 0) {
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == wanted && !quoted)
            return i;
    }
    return -1;
}

// What a vCard 2.1 bare parameter value ("QUOTED-PRINTABLE", "CELL") is a value of.
QByteArray impliedParameterName(const QByteArray& upperValue) {
    if (upperValue == "QUOTED-PRINTABLE" || upperValue == "BASE64" || upperValue == "8BIT" ||
        upperValue == "7BIT" || upperValue == "B")
        return QByteArrayLiteral("ENCODING");
    return QByteArrayLiteral("TYPE");
}

QByteArrayView unquoted(QByteArrayView value) {
    const QByteArrayView trimmed = value.trimmed();
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        return trimmed.sliced(1, trimmed.size() - 2);
    return trimmed;
}

void appendParameter(VCardProperty& property, QByteArrayView text) {
    const qsizetype equals = indexOutsideQuotes(text, '=');
    if (equals < 0) {
        const QByteArray value = text.trimmed().toByteArray().toUpper();
        if (!value.isEmpty()) property.parameters.append({impliedParameterName(value), value});
        return;
    }
    property.parameters.append({text.first(equals).trimmed().toByteArray().toUpper(),
                                text.sliced(equals + 1).toByteArray()});
}

}  // namespace

std::optional<VCardProperty> VCardProperty::parse(QByteArrayView line) {
    const qsizetype colon = indexOutsideQuotes(line, ':');
    if (colon <= 0) return std::nullopt;
    const QByteArrayView head = line.first(colon);

    VCardProperty property;
    property.value = line.sliced(colon + 1).toByteArray();
    qsizetype semicolon = indexOutsideQuotes(head, ';');
    QByteArrayView fullName = (semicolon < 0 ? head : head.first(semicolon)).trimmed();
    const qsizetype dot = fullName.lastIndexOf('.');
    if (dot >= 0) {
        property.group = fullName.first(dot).toByteArray().toUpper();
        fullName = fullName.sliced(dot + 1);
    }
    if (fullName.isEmpty()) return std::nullopt;
    property.name = fullName.toByteArray().toUpper();

    while (semicolon >= 0) {
        const qsizetype next = indexOutsideQuotes(head, ';', semicolon + 1);
        const qsizetype end = next < 0 ? head.size() : next;
        appendParameter(property, head.sliced(semicolon + 1, end - semicolon - 1));
        semicolon = next;
    }
    return property;
}

namespace {

// Each value of the parameters named `wanted`, unquoted, as a view into the property,
// until `visit` returns false.
template <typename Visit>
void forEachParameterValue(const QList<VCardProperty::Parameter>& parameters, QByteArrayView wanted,
                           Visit visit) {
    for (const VCardProperty::Parameter& parameter : parameters) {
        if (parameter.name != wanted) continue;
        qsizetype start = 0;
        const QByteArrayView text = parameter.value;
        while (start <= text.size()) {
            qsizetype comma = indexOutsideQuotes(text, ',', start);
            if (comma < 0) comma = text.size();
            if (!visit(unquoted(text.sliced(start, comma - start)))) return;
            start = comma + 1;
        }
    }
}

}  // namespace

QByteArrayList VCardProperty::parameterValues(QByteArrayView wanted, bool upper) const {
    QByteArrayList values;
    forEachParameterValue(parameters, wanted, [&](QByteArrayView value) {
        if (!value.isEmpty())
            values.append(upper ? value.toByteArray().toUpper() : value.toByteArray());
        return true;
    });
    return values;
}

// Asked for every property of every card, so it compares in place, copying nothing.
bool VCardProperty::hasParameterValue(QByteArrayView wanted, QByteArrayView value) const {
    bool found = false;
    forEachParameterValue(parameters, wanted, [&](QByteArrayView candidate) {
        found = !candidate.isEmpty() && candidate.compare(value, Qt::CaseInsensitive) == 0;
        return !found;
    });
    return found;
}

}  // namespace corvilo::exchange
