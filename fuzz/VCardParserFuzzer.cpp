// The vCard parser on any bytes, fed in chunks of a size the first byte picks; every card
// it reads is written again, as 3.0 and as 4.0, and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ChunkedInput.h"
#include "VCardCodec.h"

using namespace corvilo::exchange;
using corvilo::data::ContactRecord;
using corvilo::test::ChunkedInput;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Line breaks are written as \n, so CR LF and CR come back as LF.
ContactRecord withLineFeeds(ContactRecord record) {
    for (QString& value : record.values) {
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        value.replace(u'\r', u'\n');
    }
    return record;
}

void requireRoundTrip(const ContactRecord& record) {
    const ContactRecord expected = withLineFeeds(record);
    for (VCardVersion version : {VCardVersion::V30, VCardVersion::V40}) {
        int cards = 0;
        parseCards(
            writeCard(record, QStringLiteral("uid"), version),
            [&](ContactCard&& card) {
                ++cards;
                require(card.record == expected);
                return true;
            },
            [](const VCardProblem&) {
                require(false);
                return false;
            });
        require(cards == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ChunkedInput input = ChunkedInput::from(data, size);
    VCardParser parser(
        [](ContactCard&& card) {
            for (const QString& value : card.record.values) require(!value.isNull());
            requireRoundTrip(card.record);
            return true;
        },
        [](const VCardProblem& problem) {
            require(!problem.message.isEmpty() && problem.line > 0);
            return true;
        });
    input.feed(parser);
    return 0;
}
