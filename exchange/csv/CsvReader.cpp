#include "CsvReader.h"

#include <array>

namespace corvilo::exchange {

namespace {

// The first line is looked at for the separator up to this many bytes.
constexpr qsizetype kSeparatorSample = qsizetype{64} * 1024;

constexpr std::array<char, 3> kSeparators{',', ';', '\t'};

// The end of the first line outside quotes; -1 when `bytes` do not hold it.
qsizetype firstLineEnd(QByteArrayView bytes) {
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (!quoted && (bytes[i] == '\n' || bytes[i] == '\r'))
            return i;
    }
    return -1;
}

}  // namespace

CsvReader::CsvReader(RowHandler onRow, ProblemHandler onProblem)
    : onRow_(std::move(onRow)), onProblem_(std::move(onProblem)) {}

bool CsvReader::feed(QByteArrayView chunk) {
    if (stopped_) return false;
    if (separator_ == 0) {
        firstLine_.append(chunk);
        if (!chooseSeparator(false)) return true;
        takeAll(std::exchange(firstLine_, QByteArray()));
        return !stopped_;
    }
    takeAll(chunk);
    return !stopped_;
}

// The separator the first line holds most of outside quotes; false while more of the
// line may come.
bool CsvReader::chooseSeparator(bool atEnd) {
    qsizetype end = firstLineEnd(firstLine_);
    if (end < 0) {
        if (!atEnd && firstLine_.size() < kSeparatorSample) return false;
        end = firstLine_.size();
    }
    std::array<qsizetype, kSeparators.size()> counts{};
    bool quoted = false;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = firstLine_[i];
        if (c == '"') quoted = !quoted;
        for (size_t s = 0; s < kSeparators.size() && !quoted; ++s) counts[s] += c == kSeparators[s];
    }
    separator_ = kSeparators[0];
    for (size_t s = 1; s < kSeparators.size(); ++s) {
        if (counts[s] > counts[0] && counts[s] >= counts[s == 1 ? 2 : 1])
            separator_ = kSeparators[s];
    }
    return true;
}

void CsvReader::takeAll(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size() && !stopped_; ++i) {
        if (atStart_ && takeBom(bytes[i])) continue;
        if (stopped_) break;
        take(bytes[i]);
        // A row given up is read again from its second line before anything after it.
        while (!replay_.isEmpty() && !stopped_) {
            const char c = replay_[replayAt_++];
            if (replayAt_ == replay_.size()) {
                replay_.clear();
                replayAt_ = 0;
            }
            take(c);
        }
    }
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
    if (separator_ == 0) {
        chooseSeparator(true);
        takeAll(std::exchange(firstLine_, QByteArray()));
    }
    for (char c : std::exchange(bom_, QByteArray())) take(c);
    while (state_ == State::Quoted && !stopped_) {
        const CsvProblem problem{
            rowLine_, QStringLiteral("第 %1 行的引號沒有結束,檔案可能不完整").arg(rowLine_), false};
        if (!onProblem_(problem)) stopped_ = true;
        if (stopped_ || !rowSpansLines_) return false;
        fields_.clear();
        field_.clear();
        state_ = State::FieldStart;
        rowBytes_ = 0;
        replayAfterFirstLine();
        const QByteArray replay = std::exchange(replay_, QByteArray()).mid(replayAt_);
        replayAt_ = 0;
        takeAll(replay);
    }
    if (stopped_) return false;
    if (state_ == State::AfterCr) state_ = State::FieldStart;
    if (state_ != State::FieldStart || !fields_.isEmpty()) endRow(false);
    return !stopped_;
}

void CsvReader::take(char c) {
    rowRaw_.append(c);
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
// separator is kept as unquoted text.
bool CsvReader::takeQuoted(char c) {
    if (state_ == State::Quoted) {
        if (c == '"') {
            state_ = State::QuoteInQuoted;
        } else {
            if (c == '\n') ++line_;
            if (c == '\n' || c == '\r') rowSpansLines_ = true;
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
        if (c == '\n') {  // CR LF ends one row
            rowRaw_.clear();
            rowBytes_ = 0;
            return;
        }
    }
    if (state_ == State::FieldStart && c == '"') {
        state_ = State::Quoted;
        return;
    }
    if (c == separator_) {
        endField();
    } else if (c == '\n' || c == '\r') {
        const bool resynced = endRow(true);
        if (c == '\r' && !resynced) state_ = State::AfterCr;
    } else {
        field_.append(c);
        state_ = State::Unquoted;
    }
}

void CsvReader::endField() {
    fields_.append(std::exchange(field_, QByteArray()));
    state_ = State::FieldStart;
}

bool CsvReader::endRow(bool atLineEnd) {
    const bool blank = fields_.isEmpty() && field_.isEmpty() && state_ == State::FieldStart;
    if (!blank) {
        endField();
        if (!onRow_(std::exchange(fields_, QByteArrayList()), rowLine_)) stopped_ = true;
    }
    fields_.clear();
    field_.clear();
    state_ = State::FieldStart;
    rowBytes_ = 0;
    if (std::exchange(resync_, false) && !stopped_) {
        replayAfterFirstLine();
        return true;
    }
    rowRaw_.clear();
    rowSpansLines_ = false;
    if (atLineEnd) ++line_;
    rowLine_ = line_;
    return false;
}

// The row that started on rowLine_ is given up: its bytes after its first line are read
// again, as the rows they are, before the bytes still to be read again.
void CsvReader::replayAfterFirstLine() {
    const QByteArray raw = std::exchange(rowRaw_, QByteArray());
    qsizetype cut = 0;
    while (cut < raw.size() && raw[cut] != '\n' && raw[cut] != '\r') ++cut;
    if (cut < raw.size() && raw[cut] == '\r' && cut + 1 < raw.size() && raw[cut + 1] == '\n') ++cut;
    replay_ = raw.mid(cut + 1) + replay_.mid(replayAt_);
    replayAt_ = 0;
    rowSpansLines_ = false;
    line_ = rowLine_ + 1;
    rowLine_ = line_;
}

void CsvReader::fail(qint64 line, QString message) {
    if (stopped_) return;
    stopped_ = true;
    onProblem_(CsvProblem{line, std::move(message), true});
}

}  // namespace corvilo::exchange
