#pragma once

#include <QByteArray>

#include "TextEncoding.h"
#include "VCardReader.h"

namespace corvilo::exchange {

// The text a card read from a file is kept as: every property of it, in its order, with
// its group, parameters and value, one folded line each. A vCard 2.1 card is kept as 3.0,
// which a CardDAV server takes: values decoded from quoted-printable and their character
// set into UTF-8, bare parameters named (TYPE=CELL), BASE64 written b.
QByteArray keptCardText(const RawCard& card, const TextEncoding& fallback);

}  // namespace corvilo::exchange
