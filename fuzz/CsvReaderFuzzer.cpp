// The CSV reader on any bytes, fed in chunks of a size the first byte picks: every row it
// reads, written again with every field quoted, reads back the same; and the contact
// reader over the same bytes, in UTF-8 and in Big5, never fails in any other way.
#include <cstddef>
#include <cstdint>

#include "ChunkedInput.h"
#include "CsvContactReader.h"
#include "CsvReader.h"
#include "Require.h"

using namespace corvilo::exchange;
using corvilo::test::ChunkedInput;

using corvilo::fuzz::require;
using corvilo::fuzz::requireOneBack;

namespace {

QByteArray quotedRow(const QByteArrayList& fields) {
    QByteArray row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) row.append(',');
        QByteArray field = fields[i];
        row.append('"').append(field.replace("\"", "\"\"")).append('"');
    }
    return row.append("\r\n");
}

void requireRoundTrip(const QByteArrayList& fields) {
    // A first field starting with a byte-order mark would lose it: a mark is a file's, not
    // a field's, and only the file's first bytes are looked at.
    requireOneBack(
        [&](const auto& onRow, const auto& onProblem) {
            CsvReader again(onRow, onProblem);
            require(again.feed(quotedRow(fields)) && again.finish());
        },
        [&](const QByteArrayList& read) { return read == fields; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ChunkedInput input = ChunkedInput::from(data, size);

    CsvReader rows(
        [](QByteArrayList&& fields, qint64 line) {
            require(line > 0 && !fields.isEmpty());
            requireRoundTrip(fields);
            return true;
        },
        [](const CsvProblem& problem) {
            require(!problem.message.isEmpty() && problem.line > 0);
            return !problem.fatal;
        });
    input.feed(rows);

    for (const TextEncoding& encoding : {TextEncoding::utf8(), TextEncoding::big5()}) {
        CsvContactReader contacts(
            encoding, std::nullopt,
            [](corvilo::data::ContactRecord&& record, qint64) {
                for (const QString& value : record.values) require(!value.isNull());
                return true;
            },
            [](const CsvProblem& problem) {
                require(!problem.message.isEmpty() && problem.line > 0);
                return true;
            });
        input.feed(contacts);
    }
    return 0;
}
