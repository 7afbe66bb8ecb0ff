/*
 * Connects the parts that read and write vCards. Bytes given to feed() pass through input_ to
 * reader_, and each card read goes either raw to the caller or through a VCardContactMaker, whose
 * contact or problem then reaches the matching handler. The handlers' answers come back as the
 * results of feed() and finish(). finish() belongs after the last feed(), the order parseCards
 * keeps.
 */
#include "VCardCodec.h"

#include "ImportedCardText.h"
#include "VCardWriter.h"

namespace corvilo::exchange {

// mapping_ is declared before fallback_, so it copies the encoding before the parameter is moved
// from; swapping the two members would hand it a moved-from one.
VCardContactMaker::VCardContactMaker(TextEncoding fallback, bool keepCards)
    : mapping_(fallback), fallback_(std::move(fallback)), keepCards_(keepCards) {}

std::optional<ContactCard> VCardContactMaker::make(const RawCard& raw,
                                                   VCardProblem* problem) const {
    std::optional<ContactCard> card = mapping_.map(raw, problem);
    if (card && keepCards_) card->text = keptCardText(raw, fallback_);
    return card;
}

VCardParser::VCardParser(CardHandler onCard, CardProblemHandler onProblem, TextEncoding fallback,
                         bool keepCards)
    : VCardParser(
          Unmapped{[this, onCard = std::move(onCard),
                    maker = VCardContactMaker(std::move(fallback), keepCards)](const RawCard& raw) {
              VCardProblem problem;
              std::optional<ContactCard> card = maker.make(raw, &problem);
              return card ? onCard(std::move(*card)) : onProblem_(problem);
          }},
          std::move(onProblem)) {}

VCardParser::VCardParser(Unmapped unmapped, CardProblemHandler onProblem)
    : onProblem_(std::move(onProblem)),
      reader_(std::move(unmapped.onRawCard),
              [this](const VCardProblem& problem) { return onProblem_(problem); }),
      input_([this](QByteArrayView bytes) { return reader_.feed(bytes); },
             [this](UnicodeInput::Flaw flaw) { return textFlaw(flaw); }) {}

// An unpaired surrogate is passed to the reader and the reading goes on; for a character cut off
// at the end, the reader's answer decides.
bool VCardParser::textFlaw(UnicodeInput::Flaw flaw) {
    if (flaw == UnicodeInput::Flaw::UnpairedSurrogate) {
        reader_.brokenText(QStringLiteral("有不成對的 UTF-16 代理字元,不是有效的文字"));
        return true;
    }
    return reader_.reportHere(
        QStringLiteral(":檔案在一個 UTF-16 字元的中間結束,最後半個字元無法讀取,檔案可能不完整"));
}

bool VCardParser::feed(QByteArrayView chunk) {
    return input_.feed(chunk);
}

bool VCardParser::finish() {
    return input_.finish() && reader_.finish();
}

bool parseCards(QByteArrayView data, const CardHandler& onCard, const CardProblemHandler& onProblem,
                TextEncoding fallback) {
    VCardParser parser(onCard, onProblem, std::move(fallback));
    return parser.feed(data) && parser.finish();
}

QByteArray writeCard(const data::ContactRecord& record, const QString& uid, VCardVersion version) {
    QByteArray out;
    VCardWriter::append(out, record, uid, version);
    return out;
}

}  // namespace corvilo::exchange
