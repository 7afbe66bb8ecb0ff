#include "VCardFileSource.h"

#include "FileChunks.h"
#include "VCardCodec.h"

namespace corvilo::exchange {

VCardFileSource::VCardFileSource(QString path, TextEncoding fallback)
    : path_(std::move(path)), fallback_(std::move(fallback)) {}

platform::Result VCardFileSource::read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                       const ProgressHandler& onProgress) {
    VCardParser parser(
        [&](ContactCard&& card) {
            return onItem(SourceItem{std::move(card.record), card.line, std::move(card.skipped),
                                     std::move(card.text)});
        },
        [&](const VCardProblem& problem) {
            return onProblem(SourceProblem{problem.line, problem.message, false});
        },
        fallback_, true);
    bool cancelled = false;
    const platform::Result result = readFileChunks(
        path_, [&](QByteArrayView chunk) { return parser.feed(chunk); }, onProgress, &cancelled);
    if (result && !cancelled) parser.finish();
    return result;
}

}  // namespace corvilo::exchange
