#include "VCardReader.h"

#include <algorithm>

namespace corvilo::exchange {

namespace {

// White space as QByteArrayView::trimmed() takes it.
bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Every line of a file is asked both, so the usual answer comes from its first bytes.
bool isBlank(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(), isSpace);
}

bool equalsIgnoringCase(QByteArrayView line, QByteArrayView expected) {
    // Only a shorter line can be ruled out before trimming: "END:VCARD" followed by blanks is
    // longer than the expected text and still matches.
    if (line.size() < expected.size()) return false;
    const QByteArrayView trimmed = line.trimmed();
    return trimmed.size() == expected.size() && trimmed.compare(expected, Qt::CaseInsensitive) == 0;
}

// The value of a VERSION line; 3.0 for any that is not 2.1 or 4.0.
VCardVersion versionOf(const QByteArray& value) {
    const QByteArray version = value.trimmed();
    if (version == "2.1") return VCardVersion::V21;
    if (version == "4.0") return VCardVersion::V40;
    return VCardVersion::V30;
}

}  // namespace

void RawCard::restart(qint64 firstLine) {
    line = firstLine;
    version = VCardVersion::V30;
    nestedCards.clear();
    problem.reset();
    propertyCount_ = 0;
}

// Until keepSpareProperty() is called this gives the same slot again, so a rejected line is simply
// overwritten by the next. Growing the vector invalidates references from earlier calls.
VCardProperty& RawCard::spareProperty() {
    if (propertyCount_ == properties_.size()) properties_.emplace_back();
    return properties_[propertyCount_];
}

// Both handlers are called unchecked, and an empty std::function would throw, so neither may be
// empty.
VCardReader::VCardReader(CardHandler onCard, ProblemHandler onProblem)
    : onCard_(std::move(onCard)), onProblem_(std::move(onProblem)) {}

// The end of the next physical line from `start`: the first LF or CR. Each is looked for
// with memchr and remembered until passed, so a file without CR is scanned for it once.
qsizetype VCardReader::LineEnds::next(QByteArrayView chunk, qsizetype start) {
    if (lf < start) lf = find(chunk, '\n', start);
    if (cr < start) cr = find(chunk, '\r', start);
    const qsizetype end = std::min(lf, cr);
    return end < chunk.size() ? end : -1;
}

qsizetype VCardReader::LineEnds::find(QByteArrayView chunk, char c, qsizetype start) {
    const qsizetype at = chunk.indexOf(c, start);
    return at < 0 ? chunk.size() : at;
}

// Past the line end at `end`: LF, CR LF, and CR CR LF as some iOS exports write it, are
// one line end each, and so is a CR alone (old Mac files). A line end that the chunk's
// end may cut is finished in the next chunk.
qsizetype VCardReader::skipLineEnd(QByteArrayView chunk, qsizetype end) {
    if (chunk[end] == '\n') return end + 1;
    qsizetype at = end;
    while (at < chunk.size() && chunk[at] == '\r') ++at;
    if (at == chunk.size()) {
        pendingLineEnd_ = true;
        return at;
    }
    return chunk[at] == '\n' ? at + 1 : at;
}

// Where the chunk's first line starts, past the end of a line end the last chunk cut.
qsizetype VCardReader::finishLineEnd(QByteArrayView chunk) {
    qsizetype start = 0;
    if (!pendingLineEnd_) return start;
    while (start < chunk.size() && chunk[start] == '\r') ++start;
    if (start < chunk.size()) {
        pendingLineEnd_ = false;
        if (chunk[start] == '\n') ++start;
    }
    return start;
}

bool VCardReader::feed(QByteArrayView chunk) {
    qsizetype start = finishLineEnd(chunk);
    LineEnds ends;
    while (!stopped_) {
        const qsizetype end = ends.next(chunk, start);
        if (end < 0) break;
        if (discardingLine_) {
            discardingLine_ = false;
            tooLongLine(++physicalLineNumber_);
        } else if (buffer_.isEmpty()) {
            physicalLine(chunk.sliced(start, end - start));
        } else {
            buffer_.append(chunk.sliced(start, end - start));
            physicalLine(buffer_);
            buffer_.clear();
        }
        start = skipLineEnd(chunk, end);
    }
    if (stopped_) return false;
    keepLineStart(chunk.sliced(start));
    return true;
}

// A line longer than any content line may be is dropped as it comes, and reported once
// its end is seen.
void VCardReader::keepLineStart(QByteArrayView rest) {
    if (discardingLine_) return;
    if (buffer_.size() + rest.size() > kMaxLineBytes) {
        discardingLine_ = true;
        buffer_.clear();
        buffer_.squeeze();
        return;
    }
    buffer_.append(rest);
}

// A physical line too long to hold: the logical line before it ends first.
void VCardReader::tooLongLine(qint64 line) {
    if (haveLogical_) logicalLineDone();
    reportTooLong(line);
}

void VCardReader::reportTooLong(qint64 line) {
    if (stopped_) return;
    report(line, QStringLiteral("第 %1 行太長(超過 %2 MB),無法讀取")
                     .arg(line)
                     .arg(kMaxLineBytes / (qsizetype{1024} * 1024)));
    // The empty text means "already reported". It also replaces an earlier malformed-line problem,
    // so that deliverCard() drops the card.
    if (inCard_) card_.problem = VCardProblem{line, QString()};
}

// The order follows the stages: a last line without LF is still in buffer_, then becomes the
// pending logical line, and only then is inCard_ meaningful. With "END:VCARD" as the unterminated
// last line, the card is delivered here and not reported as incomplete.
bool VCardReader::finish() {
    if (discardingLine_ && !stopped_) {
        discardingLine_ = false;
        tooLongLine(++physicalLineNumber_);
    }
    if (!buffer_.isEmpty() && !stopped_) {
        physicalLine(buffer_);
        buffer_.clear();
    }
    if (haveLogical_ && !stopped_) logicalLineDone();
    if (inCard_ && !stopped_) {
        report(card_.line, QStringLiteral("第 %1 行開始的聯絡人沒有 END:VCARD 結尾,檔案可能不完整")
                               .arg(card_.line));
        inCard_ = false;
    }
    return !stopped_;
}

void VCardReader::brokenText(const QString& what) {
    const qint64 line = physicalLineNumber_ + 1;
    if (pendingFlaw_ && pendingFlaw_->line == line) return;
    pendingFlaw_ = VCardProblem{line, QStringLiteral("第 %1 行%2").arg(line).arg(what)};
}

bool VCardReader::reportHere(const QString& what) {
    const qint64 line = physicalLineNumber_ + 1;
    report(line, QStringLiteral("第 %1 行%2").arg(line).arg(what));
    return !stopped_;
}

// The broken text of a line goes with the content line that the line became part of.
void VCardReader::physicalLine(QByteArrayView line) {
    joinPhysicalLine(line);
    if (!pendingFlaw_ || pendingFlaw_->line != physicalLineNumber_) return;
    if (haveLogical_ && !logicalFlaw_) logicalFlaw_ = std::move(pendingFlaw_);
    pendingFlaw_.reset();
}

void VCardReader::applyFlaw(VCardProblem flaw) {
    if (inCard_) {
        if (!card_.problem) card_.problem = std::move(flaw);
        return;
    }
    report(flaw.line, std::move(flaw.message));
    inJunk_ = true;  // the line itself is not reported again as one outside any card
}

void VCardReader::joinPhysicalLine(QByteArrayView line) {
    ++physicalLineNumber_;
    if (haveLogical_) {
        // A soft break never takes in the end or the start of a card: the "=" before it
        // was the value's last character.
        const bool cardBoundary =
            equalsIgnoringCase(line, "END:VCARD") || equalsIgnoringCase(line, "BEGIN:VCARD");
        if (endsInSoftBreak()) {
            logical_.chop(1);
            if (!cardBoundary) {
                appendToLogicalLine(line);
                return;
            }
        }
        if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) {
            appendToLogicalLine(line.sliced(1));
            return;
        }
        // Android writes a line break in an address as a backslash at the line's end.
        if (!cardBoundary && endsInEscapedLineBreak()) {
            appendToLogicalLine("n");
            appendToLogicalLine(line);
            return;
        }
        logicalLineDone();
        if (stopped_) return;
    }
    startLogicalLine(line);
}

// An odd number of backslashes at the end of a value: the last escapes the line break.
bool VCardReader::endsInEscapedLineBreak() const {
    if (logicalTooLong_ || logicalColon_ < 0 || !logical_.endsWith('\\')) return false;
    qsizetype backslashes = 0;
    for (qsizetype i = logical_.size() - 1; i > logicalColon_ && logical_[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

void VCardReader::startLogicalLine(QByteArrayView line) {
    // The memory of the last line is kept for this one, unless that was a long one.
    if (logical_.capacity() > kKeptLineBytes)
        logical_.clear();
    else
        logical_.resize(0);
    logicalTooLong_ = false;
    logicalColon_ = -1;
    logicalQuotedPrintable_.reset();
    logicalFlaw_.reset();
    haveLogical_ = true;
    logicalLineNumber_ = physicalLineNumber_;
    appendToLogicalLine(line);
}

void VCardReader::appendToLogicalLine(QByteArrayView piece) {
    if (logicalTooLong_) return;
    if (logical_.size() + piece.size() > kMaxLineBytes) {
        logicalTooLong_ = true;
        // Later pieces are ignored and the bytes left are never parsed; logicalLineDone() reports
        // the line under its first physical line's number.
        logical_.truncate(1024);
        return;
    }
    if (logicalColon_ < 0) {
        const qsizetype colon = piece.indexOf(':');
        // Taken before the append, while logical_.size() is still the piece's offset: 10 bytes
        // held and a colon at 3 in the piece give 13.
        if (colon >= 0) logicalColon_ = logical_.size() + colon;
    }
    logical_.append(piece);
}

// A quoted-printable value whose line ends in "=" continues on the next line.
bool VCardReader::endsInSoftBreak() {
    // Before the colon a final "=" may belong to a parameter cut by folding, as in "TEL;TYPE=".
    // After it, the encoding decides, so a base64 value ending in "=" padding is not joined to the
    // next line.
    if (logicalTooLong_ || !logical_.endsWith('=') || logicalColon_ < 0) return false;
    // Decided once per line, from its parameters, as soon as they are complete.
    if (!logicalQuotedPrintable_) {
        const std::optional<VCardProperty> property = VCardProperty::parse(logical_);
        if (!property) return false;
        logicalQuotedPrintable_ = property->hasParameterValue("ENCODING", "QUOTED-PRINTABLE");
    }
    return *logicalQuotedPrintable_;
}

void VCardReader::logicalLineDone() {
    haveLogical_ = false;
    if (logicalFlaw_) applyFlaw(*std::exchange(logicalFlaw_, std::nullopt));
    if (logicalTooLong_) {
        logical_.clear();
        logicalTooLong_ = false;
        reportTooLong(logicalLineNumber_);
        return;
    }
    contentLine(logical_);
}

void VCardReader::contentLine(QByteArrayView line) {
    // A comment, as some exports write a few lines of them before the cards.
    if (!line.isEmpty() && line.front() == '#') return;
    if (inCard_) {
        cardLine(line);
        return;
    }
    if (isBlank(line)) return;
    if (equalsIgnoringCase(line, "BEGIN:VCARD")) {
        startCard();
        return;
    }
    if (!inJunk_) {
        inJunk_ = true;
        report(logicalLineNumber_,
               QStringLiteral("第 %1 行不是 vCard 的內容(應以 BEGIN:VCARD 開始)")
                   .arg(logicalLineNumber_));
    }
}

void VCardReader::startCard() {
    inCard_ = true;
    inJunk_ = false;
    nestedDepth_ = 0;
    afterEmptyAgent_ = false;
    cardBytes_ = 0;
    card_.restart(logicalLineNumber_);
}

// Only vCard 2.1's AGENT holds a card inside a card, on the lines after "AGENT:". Any
// other BEGIN:VCARD starts the next card: the one before it never ended.
void VCardReader::beginInsideCard() {
    if (nestedDepth_ == 0 && !afterEmptyAgent_) {
        report(card_.line,
               QStringLiteral("第 %1 行開始的聯絡人沒有 END:VCARD 結尾").arg(card_.line));
        if (!stopped_) startCard();
        return;
    }
    afterEmptyAgent_ = false;
    if (nestedDepth_++ == 0) card_.nestedCards.append(QStringLiteral("AGENT"));
}

void VCardReader::cardLine(QByteArrayView line) {
    if (isBlank(line)) return;
    if (equalsIgnoringCase(line, "BEGIN:VCARD")) {
        beginInsideCard();
        return;
    }
    afterEmptyAgent_ = false;
    if (equalsIgnoringCase(line, "END:VCARD")) {
        if (nestedDepth_ > 0) {
            --nestedDepth_;
            return;
        }
        deliverCard();
        return;
    }
    if (nestedDepth_ > 0) return;
    VCardProperty& property = card_.spareProperty();
    if (!VCardProperty::parseInto(line, property)) {
        if (!card_.problem) {
            card_.problem = VCardProblem{
                logicalLineNumber_,
                QStringLiteral("第 %1 行格式不對(沒有「名稱:值」)").arg(logicalLineNumber_)};
        }
        return;
    }
    property.line = logicalLineNumber_;
    keepProperty(property, line.size());
}

void VCardReader::keepProperty(const VCardProperty& property, qsizetype bytes) {
    if (sameBytes(property.name, "VERSION")) {
        card_.version = versionOf(property.value);
        return;
    }
    if (sameBytes(property.name, "AGENT") && property.value.trimmed().isEmpty()) {
        afterEmptyAgent_ = true;
        return;
    }
    cardBytes_ += bytes;
    if (card_.properties().size() >= kMaxCardProperties || cardBytes_ > kMaxCardBytes) {
        refuseLargeCard();
        return;
    }
    card_.keepSpareProperty();
}

// A card beyond the bounds is read to its end and refused: its properties are not kept,
// so that its memory stays bounded.
void VCardReader::refuseLargeCard() {
    if (card_.problem) return;
    card_.problem = VCardProblem{
        card_.line, QStringLiteral("第 %1 行開始的聯絡人太大(超過 %2 項或 %3 MB),無法讀取")
                        .arg(card_.line)
                        .arg(kMaxCardProperties)
                        .arg(kMaxCardBytes / (qsizetype{1024} * 1024))};
}

void VCardReader::deliverCard() {
    inCard_ = false;
    // A line already reported (too long) leaves the card with an empty problem text.
    if (card_.problem && card_.problem->message.isEmpty()) return;
    if (!onCard_(card_)) stopped_ = true;
}

void VCardReader::report(qint64 line, QString message) {
    if (stopped_) return;
    if (!onProblem_(VCardProblem{line, std::move(message)})) stopped_ = true;
}

}  // namespace corvilo::exchange
