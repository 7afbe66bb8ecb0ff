#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "CardLines.h"
#include "ContactCard.h"
#include "ContactRecord.h"
#include "VCardProperty.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// A card kept whole, as a server or a file gave it: its content lines exactly as they
// are, and the contact the phone book shows of it, with where each part came from. What
// goes out again is this card with only the properties of the changed fields rewritten,
// in the card's own version; every other line stays as it was, byte for byte.
class KeptCard {
public:
    using Line = CardLine;

    // Nothing, with the reason in `error`, when `text` is not one card that can be read.
    // `digest`, when given, receives cardDigest(text), from the lines read here.
    static std::optional<KeptCard> read(const QByteArray& text, QString* error = nullptr,
                                        QByteArray* digest = nullptr);

    const QByteArray& text() const { return text_; }
    const std::vector<Line>& lines() const { return lines_; }
    const ContactCard& contact() const { return contact_; }
    const data::ContactRecord& record() const { return contact_.record; }
    VCardVersion version() const { return contact_.version; }
    // The line of a property as the card's sources name it (from 1); null for 0.
    const Line* sourceLine(qint64 source) const;
    bool usesCrLf() const { return crLf_; }

private:
    KeptCard() = default;

    QByteArray text_;
    std::vector<Line> lines_;
    ContactCard contact_;
    bool crLf_ = true;
};

}  // namespace corvilo::exchange
