#include "CsvReader.h"

namespace corvilo::exchange {

CsvReader::CsvReader(RowHandler onRow, ProblemHandler onProblem)
    : onRow_(std::move(onRow)), onProblem_(std::move(onProblem)) {}

bool CsvReader::feed(QByteArrayView chunk) {
    for (qsizetype i = 0; i < chunk.size() && !stopped_; ++i) {
        if (atStart_ && takeBom(chunk[i])) continue;
        if (stopped_) break;
        take(chunk[i]);
    }
    return !stopped_;
}

// The byte-order mark EF BB BF, which Excel writes before UTF-8 text: true while `c` is
// part of it. The bytes of a beginning that turns out not to be one are read as text.
bool CsvReader::takeBom(char c) {
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    if (c == kBom[bom_.size()]) {
        bom_.append(c);
        if (bom_.size() == 3) {
            atStart_ = false;
            bom_.clear();
        }
        return true;
    }
    atStart_ = false;
    for (char b : std::exchange(bom_, QByteArray())) take(b);
    return false;
}

bool CsvReader::finish() {
    if (stopped_) return false;
    for (char c : std::exchange(bom_, QByteArray())) take(c);
    if (state_ == State::Quoted) {
        fail(rowLine_, QStringLiteral("第 %1 行的引號沒有結束,檔案可能不完整").arg(rowLine_));
        return false;
    }
    if (state_ != State::FieldStart || !fields_.isEmpty()) endRow();
    return !stopped_;
}

void CsvReader::take(char c) {
    if (++rowBytes_ > kMaxRowBytes) {
        fail(rowLine_, QStringLiteral("第 %1 行開始的一列太長(超過 %2 MB),無法讀取")
                           .arg(rowLine_)
                           .arg(kMaxRowBytes / (qsizetype{1024} * 1024)));
        return;
    }
    if ((state_ == State::Quoted || state_ == State::QuoteInQuoted) && takeQuoted(c)) return;
    takeUnquoted(c);
}

// Inside quotes; false when `c` follows the closing quote: what follows it up to the next
// comma is kept as unquoted text.
bool CsvReader::takeQuoted(char c) {
    if (state_ == State::Quoted) {
        if (c == '"') {
            state_ = State::QuoteInQuoted;
        } else {
            if (c == '\n') ++line_;
            field_.append(c);
        }
        return true;
    }
    if (c == '"') {  // a doubled quote stands for one
        field_.append('"');
        state_ = State::Quoted;
        return true;
    }
    state_ = State::Unquoted;
    return false;
}

void CsvReader::takeUnquoted(char c) {
    if (state_ == State::AfterCr) {
        state_ = State::FieldStart;
        if (c == '\n') return;  // CR LF ends one row
    }
    if (state_ == State::FieldStart && c == '"') {
        state_ = State::Quoted;
        return;
    }
    if (c == ',') {
        endField();
    } else if (c == '\n' || c == '\r') {
        endRow();
        ++line_;
        if (c == '\r') state_ = State::AfterCr;
    } else {
        field_.append(c);
        state_ = State::Unquoted;
    }
}

void CsvReader::endField() {
    fields_.append(std::exchange(field_, QByteArray()));
    state_ = State::FieldStart;
}

void CsvReader::endRow() {
    const bool blank = fields_.isEmpty() && field_.isEmpty() && state_ == State::FieldStart;
    if (!blank) {
        endField();
        if (!onRow_(std::exchange(fields_, QByteArrayList()), rowLine_)) stopped_ = true;
    }
    fields_.clear();
    field_.clear();
    state_ = State::FieldStart;
    rowBytes_ = 0;
    rowLine_ = line_ + 1;
}

void CsvReader::fail(qint64 line, QString message) {
    if (stopped_) return;
    stopped_ = true;
    onProblem_(CsvProblem{line, std::move(message), true});
}

}  // namespace corvilo::exchange
