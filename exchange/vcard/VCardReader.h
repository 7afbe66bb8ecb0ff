#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ContactCard.h"
#include "VCardProperty.h"
#include "VCardVersion.h"

namespace corvilo::exchange {

// The content lines of one card between BEGIN:VCARD and END:VCARD, not yet decoded. The
// reader fills the same one card after card, so that the memory of its lines is reused.
class RawCard {
public:
    qint64 line = 0;
    VCardVersion version = VCardVersion::V30;
    QStringList nestedCards;              // what was skipped inside it (a vCard 2.1 AGENT card)
    std::optional<VCardProblem> problem;  // a line of it that could not be read

    std::span<const VCardProperty> properties() const {
        return {properties_.data(), propertyCount_};
    }
    // Empties it for the card starting on `firstLine`.
    void restart(qint64 firstLine);
    // The next property, once the line parsed into it gave one.
    VCardProperty& spareProperty();
    void keepSpareProperty() { ++propertyCount_; }

private:
    // The first propertyCount_ are this card's; the rest keep their memory for the next.
    std::vector<VCardProperty> properties_;
    size_t propertyCount_ = 0;
};

// Splits a stream of vCard text into cards, a chunk at a time, so that a file of any size
// is read in constant memory. Unfolds continuation lines (a line end followed by a space
// or tab), joins quoted-printable soft line breaks and Android's backslash before a line
// end; LF, CR LF, CR CR LF and CR alone each end a line. Lines starting with "#" are
// comments. A BEGIN:VCARD inside a card that is not vCard 2.1's AGENT card ends the card
// before it as bad, so one broken card never takes the cards after it along.
class VCardReader {
public:
    // The handler may take the card's lines by swapping the card with another, whose
    // memory is then read into: the reader starts each card afresh.
    using CardHandler = std::function<bool(RawCard&)>;
    using ProblemHandler = std::function<bool(const VCardProblem&)>;

    // The longest content line accepted (a photo of several megabytes fits).
    static constexpr qsizetype kMaxLineBytes = qsizetype{64} * 1024 * 1024;
    // The memory of a content line up to this long is kept for the next one.
    static constexpr qsizetype kKeptLineBytes = qsizetype{64} * 1024;
    // A card with more properties or content than this is refused: each property held
    // costs a few hundred bytes beside its text.
    static constexpr size_t kMaxCardProperties = 10000;
    static constexpr qsizetype kMaxCardBytes = qsizetype{64} * 1024 * 1024;

    VCardReader(CardHandler onCard, ProblemHandler onProblem);

    // Each returns false once a handler has asked to stop; nothing more is reported then.
    bool feed(QByteArrayView chunk);
    bool finish();

    // Text that the decoding before the reader found broken in the line not yet ended,
    // said as the rest of "第 N 行…". The card that line belongs to is refused, as one
    // with a line that cannot be read; outside a card the line is reported on its own.
    void brokenText(const QString& what);
    // Reported at once, for the line not yet ended; false once a handler asked to stop.
    bool reportHere(const QString& what);

private:
    struct LineEnds {
        qsizetype lf = -1;
        qsizetype cr = -1;
        qsizetype next(QByteArrayView chunk, qsizetype start);
        static qsizetype find(QByteArrayView chunk, char c, qsizetype start);
    };
    qsizetype skipLineEnd(QByteArrayView chunk, qsizetype end);
    qsizetype finishLineEnd(QByteArrayView chunk);
    void keepLineStart(QByteArrayView rest);
    void beginInsideCard();
    void keepProperty(const VCardProperty& property, qsizetype bytes);
    void physicalLine(QByteArrayView line);
    void joinPhysicalLine(QByteArrayView line);
    void applyFlaw(VCardProblem flaw);
    bool endsInEscapedLineBreak() const;
    void startCard();
    void refuseLargeCard();
    void startLogicalLine(QByteArrayView line);
    void appendToLogicalLine(QByteArrayView piece);
    void logicalLineDone();
    void contentLine(QByteArrayView line);
    void cardLine(QByteArrayView line);
    bool endsInSoftBreak();
    void tooLongLine(qint64 line);
    void reportTooLong(qint64 line);
    void report(qint64 line, QString message);
    void deliverCard();

    CardHandler onCard_;
    ProblemHandler onProblem_;
    bool stopped_ = false;

    QByteArray buffer_;  // bytes after the last complete physical line
    qint64 physicalLineNumber_ = 0;
    bool discardingLine_ = false;  // inside a physical line too long to keep
    bool pendingLineEnd_ = false;  // the last chunk ended inside a line end

    QByteArray logical_;  // the content line being unfolded
    qint64 logicalLineNumber_ = 0;
    bool haveLogical_ = false;
    bool logicalTooLong_ = false;
    qsizetype logicalColon_ = -1;  // index of the first colon, -1 when not seen yet
    std::optional<bool> logicalQuotedPrintable_;
    std::optional<VCardProblem> pendingFlaw_;  // broken text on a line not yet ended
    std::optional<VCardProblem> logicalFlaw_;  // broken text in the content line

    bool inCard_ = false;
    int nestedDepth_ = 0;
    bool afterEmptyAgent_ = false;  // the line before was "AGENT:", a card may follow
    qsizetype cardBytes_ = 0;
    RawCard card_;
    bool inJunk_ = false;  // inside a run of lines outside any card, already reported
};

}  // namespace corvilo::exchange
