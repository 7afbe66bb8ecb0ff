/*
 * Turns chunks of bytes into cards in stages: feed() cuts physical lines at LF, physicalLine()
 * joins folded and soft-broken ones into a logical line, and contentLine() gives each finished
 * logical line to the open card or looks for BEGIN:VCARD. A logical line ends only when the next
 * physical line proves not to continue it, so finish() has to follow the last chunk or the final
 * line stays pending. One RawCard is refilled for each card, so a handler must copy what it wants
 * to keep. A handler returning false sets stopped_, which is never reset.
 */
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

bool VCardReader::feed(QByteArrayView chunk) {
    qsizetype start = 0;
    while (!stopped_) {
        const qsizetype newline = chunk.indexOf('\n', start);
        if (newline < 0) break;
        if (discardingLine_) {
            discardingLine_ = false;
            tooLongLine(++physicalLineNumber_);
        } else if (buffer_.isEmpty()) {
            physicalLine(chunk.sliced(start, newline - start));
        } else {
            buffer_.append(chunk.sliced(start, newline - start));
            physicalLine(buffer_);
            buffer_.clear();
        }
        start = newline + 1;
    }
    if (stopped_) return false;
    // A line longer than any content line may be is dropped as it comes, and reported
    // once its end is seen.
    const QByteArrayView rest = chunk.sliced(start);
    if (discardingLine_) return true;
    // Only the unfinished tail is measured here; a line completed inside a chunk meets the same
    // limit in appendToLogicalLine().
    if (buffer_.size() + rest.size() > kMaxLineBytes) {
        discardingLine_ = true;
        buffer_.clear();
        buffer_.squeeze();
        return true;
    }
    buffer_.append(rest);
    return true;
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

void VCardReader::physicalLine(QByteArrayView line) {
    ++physicalLineNumber_;
    if (line.endsWith('\r')) line.chop(1);
    if (haveLogical_) {
        // Tested before the folding rule: after a soft break the next line's leading space is part
        // of the value and stays, while a fold's is removed.
        if (endsInSoftBreak()) {
            logical_.chop(1);
            appendToLogicalLine(line);
            return;
        }
        if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) {
            appendToLogicalLine(line.sliced(1));
            return;
        }
        logicalLineDone();
        if (stopped_) return;
    }
    startLogicalLine(line);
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
    if (logicalTooLong_) {
        logical_.clear();
        logicalTooLong_ = false;
        reportTooLong(logicalLineNumber_);
        return;
    }
    contentLine(logical_);
}

void VCardReader::contentLine(QByteArrayView line) {
    if (inCard_) {
        cardLine(line);
        return;
    }
    if (isBlank(line)) return;
    if (equalsIgnoringCase(line, "BEGIN:VCARD")) {
        inCard_ = true;
        inJunk_ = false;
        nestedDepth_ = 0;
        card_.restart(logicalLineNumber_);
        return;
    }
    if (!inJunk_) {
        inJunk_ = true;
        report(logicalLineNumber_,
               QStringLiteral("第 %1 行不是 vCard 的內容(應以 BEGIN:VCARD 開始)")
                   .arg(logicalLineNumber_));
    }
}

void VCardReader::cardLine(QByteArrayView line) {
    if (isBlank(line)) return;
    if (equalsIgnoringCase(line, "BEGIN:VCARD")) {
        // Only the outermost nested card is listed. For BEGIN, BEGIN, BEGIN inside one another the
        // depth goes 0, 1, 2 with one entry, and the third END:VCARD finds 0 and delivers the
        // card.
        if (nestedDepth_++ == 0) card_.nestedCards.append(QStringLiteral("AGENT"));
        return;
    }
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
        // The first malformed line is remembered, not sent to onProblem_; the card still reaches
        // onCard_ with the problem in it, unless a too long line drops it.
        if (!card_.problem) {
            card_.problem = VCardProblem{
                logicalLineNumber_,
                QStringLiteral("第 %1 行格式不對(沒有「名稱:值」)").arg(logicalLineNumber_)};
        }
        return;
    }
    property.line = logicalLineNumber_;
    // VERSION is taken out of the properties wherever it stands in the card, and the last one
    // wins.
    if (sameBytes(property.name, "VERSION")) {
        card_.version = versionOf(property.value);
        return;
    }
    card_.keepSpareProperty();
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
