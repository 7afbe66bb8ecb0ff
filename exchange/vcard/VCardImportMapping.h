#pragma once

#include <optional>

#include "ContactCard.h"
#include "TextEncoding.h"
#include "VCardReader.h"

namespace corvilo::exchange {

// Turns the content lines of one card into a contact: which property fills which of the
// nine fields, and what is kept in the remarks (further telephones, e-mail addresses,
// addresses and ICQ numbers, with their types) or counted as skipped (PHOTO, ORG, ...).
// The mapping table in docs/exchange.md describes it.
class VCardImportMapping {
public:
    // `fallback` decodes a value that names no CHARSET and is not valid UTF-8.
    explicit VCardImportMapping(TextEncoding fallback);

    // The contact, or nothing and the reason in `*problem`.
    std::optional<ContactCard> map(const RawCard& card, VCardProblem* problem) const;

private:
    TextEncoding fallback_;
};

}  // namespace corvilo::exchange
