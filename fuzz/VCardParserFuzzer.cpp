// The vCard parser on any bytes, fed in chunks of a size the first byte picks; every card
// it reads is written again, as 3.0 and as 4.0, and must read back the same.
#include <cstddef>
#include <cstdint>

#include "ChunkedInput.h"
#include "Require.h"
#include "VCardCodec.h"

using namespace corvilo::exchange;
using corvilo::data::ContactRecord;
using corvilo::test::ChunkedInput;

using corvilo::fuzz::require;
using corvilo::fuzz::requireOneBack;

namespace {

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
        requireOneBack(
            [&](const auto& onCard, const auto& onProblem) {
                parseCards(writeCard(record, QStringLiteral("uid"), version), onCard, onProblem);
            },
            [&](const ContactCard& card) { return card.record == expected; });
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
