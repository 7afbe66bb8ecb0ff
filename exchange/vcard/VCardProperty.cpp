#include "VCardProperty.h"

#include <cstring>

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

// `to` holds `from`, in memory it already has where that is enough; the memory a large
// value (a photo) took is let go of rather than kept for the short ones after it.
void assign(QByteArray& to, QByteArrayView from) {
    constexpr qsizetype kKeptBytes = qsizetype{64} * 1024;
    if (to.capacity() > kKeptBytes && from.size() <= kKeptBytes) {
        to = from.toByteArray();
        return;
    }
    to.resize(from.size());
    if (!from.isEmpty()) std::memcpy(to.data(), from.data(), static_cast<size_t>(from.size()));
}

// The same upper-cased, ASCII letters only, as QByteArray::toUpper() does.
void assignUpper(QByteArray& to, QByteArrayView from) {
    assign(to, from);
    for (char& c : to) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

// What a vCard 2.1 bare parameter value ("QUOTED-PRINTABLE", "CELL") is a value of.
QByteArrayView impliedParameterName(QByteArrayView upperValue) {
    if (upperValue == "QUOTED-PRINTABLE" || upperValue == "BASE64" || upperValue == "8BIT" ||
        upperValue == "7BIT" || upperValue == "B")
        return "ENCODING";
    return "TYPE";
}

QByteArrayView unquoted(QByteArrayView value) {
    const QByteArrayView trimmed = value.trimmed();
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        return trimmed.sliced(1, trimmed.size() - 2);
    return trimmed;
}

}  // namespace

VCardProperty::Parameter& VCardProperty::nextParameter() {
    if (parameterCount_ == parameters_.size()) parameters_.emplace_back();
    return parameters_[parameterCount_++];
}

void VCardProperty::appendParameter(QByteArrayView text) {
    const qsizetype equals = indexOutsideQuotes(text, '=');
    if (equals < 0) {
        const QByteArrayView bare = text.trimmed();
        if (bare.isEmpty()) return;
        Parameter& parameter = nextParameter();
        assignUpper(parameter.value, bare);
        assign(parameter.name, impliedParameterName(parameter.value));
        return;
    }
    Parameter& parameter = nextParameter();
    assignUpper(parameter.name, text.first(equals).trimmed());
    assign(parameter.value, text.sliced(equals + 1));
}

std::optional<VCardProperty> VCardProperty::parse(QByteArrayView line) {
    VCardProperty property;
    if (!parseInto(line, property)) return std::nullopt;
    return property;
}

bool VCardProperty::parseInto(QByteArrayView line, VCardProperty& property) {
    const qsizetype colon = indexOutsideQuotes(line, ':');
    if (colon <= 0) return false;
    const QByteArrayView head = line.first(colon);

    qsizetype semicolon = indexOutsideQuotes(head, ';');
    QByteArrayView fullName = (semicolon < 0 ? head : head.first(semicolon)).trimmed();
    const qsizetype dot = fullName.lastIndexOf('.');
    property.group.resize(0);
    if (dot >= 0) {
        assignUpper(property.group, fullName.first(dot));
        fullName = fullName.sliced(dot + 1);
    }
    if (fullName.isEmpty()) return false;
    assignUpper(property.name, fullName);
    assign(property.value, line.sliced(colon + 1));

    property.parameterCount_ = 0;
    while (semicolon >= 0) {
        const qsizetype next = indexOutsideQuotes(head, ';', semicolon + 1);
        const qsizetype end = next < 0 ? head.size() : next;
        property.appendParameter(head.sliced(semicolon + 1, end - semicolon - 1));
        semicolon = next;
    }
    return true;
}

namespace {

// Each value of the parameters named `wanted`, unquoted, as a view into the property,
// until `visit` returns false.
template <typename Visit>
void forEachParameterValue(std::span<const VCardProperty::Parameter> parameters,
                           QByteArrayView wanted, Visit visit) {
    for (const VCardProperty::Parameter& parameter : parameters) {
        if (!sameBytes(parameter.name, wanted)) continue;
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
    forEachParameterValue(parameters(), wanted, [&](QByteArrayView value) {
        if (!value.isEmpty())
            values.append(upper ? value.toByteArray().toUpper() : value.toByteArray());
        return true;
    });
    return values;
}

// Asked for every property of every card, so it compares in place, copying nothing.
bool VCardProperty::hasParameterValue(QByteArrayView wanted, QByteArrayView value) const {
    bool found = false;
    forEachParameterValue(parameters(), wanted, [&](QByteArrayView candidate) {
        found = !candidate.isEmpty() && candidate.compare(value, Qt::CaseInsensitive) == 0;
        return !found;
    });
    return found;
}

QByteArrayView VCardProperty::firstParameterValue(QByteArrayView wanted) const {
    QByteArrayView first;
    forEachParameterValue(parameters(), wanted, [&](QByteArrayView candidate) {
        first = candidate;
        return candidate.isEmpty();
    });
    return first;
}

}  // namespace corvilo::exchange
