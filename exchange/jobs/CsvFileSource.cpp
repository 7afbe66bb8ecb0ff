/*
 * Reads contacts, or just the header row, from a CSV file in chunks. Both ways first settle the
 * encoding, scanning the file for it when none was given, and then open the file again to parse
 * it. Rows come out through callbacks, and a callback returning false ends the reading early.
 */
#include "CsvFileSource.h"

#include "CsvContactReader.h"
#include "CsvReader.h"
#include "FileChunks.h"

namespace corvilo::exchange {

CsvFileSource::CsvFileSource(QString path, std::optional<TextEncoding> encoding,
                             std::optional<ColumnChoice> choice)
    : path_(std::move(path)), encoding_(std::move(encoding)), choice_(std::move(choice)) {}

namespace {

// Fills `encoding` if it is empty, at the price of one pass over the file; on a failed read it
// stays empty, so callers must check the result before using it.
platform::Result guessEncoding(const QString& path, std::optional<TextEncoding>& encoding) {
    if (encoding) return platform::Result::success();
    CsvContactReader::EncodingGuess guess;
    const platform::Result scanned = readFileChunks(path,
                                                    [&](QByteArrayView chunk) {
                                                        guess.feed(chunk);
                                                        return true;
                                                    },
                                                    {});
    if (scanned) encoding = guess.result();
    return scanned;
}

}  // namespace

// `encoding` is the caller's value copied, so a guess made here does not reach the caller.
platform::Result CsvFileSource::readHeader(const QString& path,
                                           std::optional<TextEncoding> encoding,
                                           QStringList* columns) {
    columns->clear();
    if (platform::Result guessed = guessEncoding(path, encoding); !guessed) return guessed;
    std::optional<QString> problem;
    CsvReader reader(
        [&](QByteArrayList&& fields, qint64 line) {
            // Stops at the first field that does not decode; the message counts columns from 1, so
            // i = 2 is reported as column 3.
            for (qsizetype i = 0; i < fields.size() && !problem; ++i) {
                if (std::optional<QString> text = encoding->decode(fields[i]))
                    columns->append(*text);
                else
                    problem = QStringLiteral("第 %1 行第 %2 欄不是有效的 %3 文字")
                                  .arg(line)
                                  .arg(i + 1)
                                  .arg(QString::fromLatin1(encoding->iconvName()));
            }
            return false;  // the header is all that is wanted
        },
        [&](const CsvProblem& found) {
            problem = found.message;
            return false;
        });
    const platform::Result read =
        readFileChunks(path, [&](QByteArrayView chunk) { return reader.feed(chunk); }, {});
    if (!read) return read;
    // A file holding just a header with no line end may give no row until finish() tells the
    // reader that the input is over.
    if (!problem && columns->isEmpty()) reader.finish();
    if (problem) {
        // Fields decoded before the bad one are dropped, so a failure hands back no partial
        // header.
        columns->clear();
        return platform::Result::failure(*problem);
    }
    return platform::Result::success();
}

platform::Result CsvFileSource::read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                     const ProgressHandler& onProgress) {
    // The guess is stored in the member, so a second read() does not scan the file again.
    if (platform::Result guessed = guessEncoding(path_, encoding_); !guessed) return guessed;
    CsvContactReader reader(
        *encoding_, choice_,
        [&](data::ContactRecord&& record, qint64 line) {
            return onItem(SourceItem{std::move(record), line, {}, {}});
        },
        [&](const CsvProblem& problem) {
            return onProblem(SourceProblem{problem.line, problem.message, problem.fatal});
        });
    // Stopping by a handler is a success too, so `result` alone cannot tell it from reaching the
    // end.
    bool cancelled = false;
    const platform::Result result = readFileChunks(
        path_, [&](QByteArrayView chunk) { return reader.feed(chunk); }, onProgress, &cancelled);
    // Lets the reader deliver a last row without a line end; after a cancel this would hand over a
    // contact nobody wants any more.
    if (result && !cancelled) reader.finish();
    unused_ = reader.unusedColumns();
    return result;
}

}  // namespace corvilo::exchange
