#include "CsvFileSource.h"

#include "CsvContactReader.h"
#include "FileChunks.h"

namespace corvilo::exchange {

CsvFileSource::CsvFileSource(QString path, std::optional<TextEncoding> encoding, QString mapText)
    : path_(std::move(path)), encoding_(std::move(encoding)), mapText_(std::move(mapText)) {}

platform::Result CsvFileSource::read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                     const ProgressHandler& onProgress) {
    if (!encoding_) {
        CsvContactReader::EncodingGuess guess;
        const platform::Result scanned = readFileChunks(path_,
                                                        [&](QByteArrayView chunk) {
                                                            guess.feed(chunk);
                                                            return true;
                                                        },
                                                        {});
        if (!scanned) return scanned;
        encoding_ = guess.result();
    }
    CsvContactReader reader(
        *encoding_, mapText_,
        [&](data::ContactRecord&& record, qint64 line) {
            return onItem(SourceItem{std::move(record), line, {}});
        },
        [&](const CsvProblem& problem) {
            return onProblem(SourceProblem{problem.line, problem.message, problem.fatal});
        });
    bool cancelled = false;
    const platform::Result result = readFileChunks(
        path_, [&](QByteArrayView chunk) { return reader.feed(chunk); }, onProgress, &cancelled);
    if (result && !cancelled) reader.finish();
    unused_ = reader.unusedColumns();
    return result;
}

}  // namespace corvilo::exchange
