#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "VCardProperty.h"

namespace corvilo::exchange {

// One content line of a card kept as it is.
struct CardLine {
    QByteArray raw;                         // as written: folded, with its line end
    QByteArray content;                     // unfolded, without line end
    std::optional<VCardProperty> property;  // none for BEGIN, END, blank lines, a nested card
    QByteArray key;  // what the line says, as propertyKey() gives it (else its content)
};

// The lines of a card's text, unfolded: a line that starts with a space or tab continues
// the one before, and so does the line after a quoted-printable value's soft break. Each
// property is parsed.
std::vector<CardLine> splitCardLines(const QByteArray& text);

// What a property says, the same however a server writes it again: group, name and
// parameter names in upper case, the values of each parameter split at commas, unquoted,
// upper-cased and sorted (TYPE=a;TYPE=b is TYPE=A,B), the value with its escapes resolved.
QByteArray propertyKey(const VCardProperty& property);

// A digest of what a card says, property by property in any order, its folding, escapes
// and the bookkeeping a server may rewrite (PRODID, REV) left out: a change to any other
// property changes it.
QByteArray cardDigest(const QByteArray& card);
// The same digest of a card's text already split, as splitCardLines() gives it.
QByteArray cardDigest(const std::vector<CardLine>& lines);

}  // namespace corvilo::exchange
