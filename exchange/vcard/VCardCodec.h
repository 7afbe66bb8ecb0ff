#pragma once

// vCard 2.1, 3.0 and 4.0 in, 3.0 and 4.0 out: the one place the rest of the program (the
// import and export, the CardDAV sync) reads and writes cards through.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

#include "ContactCard.h"
#include "ContactRecord.h"
#include "TextEncoding.h"
#include "UnicodeInput.h"
#include "VCardImportMapping.h"
#include "VCardReader.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// Each handler returns false to stop reading.
using CardHandler = std::function<bool(ContactCard&&)>;
using CardProblemHandler = std::function<bool(const VCardProblem&)>;

// Reads cards from a stream a chunk at a time, in constant memory: each good card goes to
// `onCard`, each card or line that cannot be read to `onProblem` (and the reading goes on
// with the next card). UTF-16 files are read as their text (UnicodeInput). A value that names no
// CHARSET and is not UTF-8 is read as `fallback` (Big5, as older phones in Taiwan and Hong Kong
// wrote it).
class VCardParser {
public:
    // Reads cards without making their contacts: each goes to `onRawCard` as read (which
    // may take it, see VCardReader::CardHandler), for a VCardContactMaker elsewhere.
    struct Unmapped {
        VCardReader::CardHandler onRawCard;
    };

    // With `keepCards`, each card comes with its whole text as it is kept (ContactCard::text).
    VCardParser(CardHandler onCard, CardProblemHandler onProblem,
                TextEncoding fallback = TextEncoding::big5(), bool keepCards = false);
    ~VCardParser() = default;
    VCardParser(const VCardParser&) = delete;
    VCardParser& operator=(const VCardParser&) = delete;

    VCardParser(Unmapped unmapped, CardProblemHandler onProblem);
    // False once a handler asked to stop.
    bool feed(QByteArrayView chunk);
    bool finish();

private:
    bool textFlaw(UnicodeInput::Flaw flaw);

    CardProblemHandler onProblem_;
    VCardReader reader_;
    UnicodeInput input_;
};

// The contact of a card read: its fields and, with `keepCards`, its whole text as kept.
class VCardContactMaker {
public:
    VCardContactMaker(TextEncoding fallback, bool keepCards);
    // The contact, or nothing and the reason in `*problem`.
    std::optional<ContactCard> make(const RawCard& raw, VCardProblem* problem) const;

private:
    VCardImportMapping mapping_;
    TextEncoding fallback_;
    bool keepCards_;
};

// All cards of `data` at once, as VCardParser reads them. False when a handler stopped.
bool parseCards(QByteArrayView data, const CardHandler& onCard, const CardProblemHandler& onProblem,
                TextEncoding fallback = TextEncoding::big5());

// One card: BEGIN:VCARD ... END:VCARD, CRLF line ends, UTF-8.
QByteArray writeCard(const data::ContactRecord& record, const QString& uid, VCardVersion version);

}  // namespace corvilo::exchange
