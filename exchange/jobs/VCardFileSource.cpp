#include "VCardFileSource.h"

#include <thread>
#include <variant>

#include "FileChunks.h"
#include "ImportedCardText.h"
#include "ReadAheadQueue.h"
#include "SpareRawCards.h"
#include "VCardCodec.h"

namespace corvilo::exchange {

namespace {

// A card's lines and its whole text as kept, made beside them on the reading thread.
struct ReadCard {
    RawCard lines;
    QByteArray text;
};

// What the reading thread found, in the file's order.
using ReadEvent = std::variant<ReadCard, VCardProblem, SourceProgress>;

}  // namespace

// For the queue's bound, which finds it by the event's type.
static qsizetype eventBytes(const ReadEvent& event) {
    if (const auto* card = std::get_if<ReadCard>(&event))
        return qsizetype{sizeof(ReadEvent)} + SpareRawCards::bytesOf(card->lines) +
               card->text.size();
    return qsizetype{sizeof(ReadEvent)};
}

namespace {

// The file's cards split into their lines (and their kept texts made) on one thread, and
// their contacts made from the lines on the calling thread, beside it: each half takes
// about as long as the other.
class SplitReading {
public:
    SplitReading(const QString& path, const TextEncoding& fallback)
        : path_(path), fallback_(fallback), maker_(fallback, false) {}

    platform::Result read(const ContactSource::ItemHandler& onItem,
                          const ContactSource::ProblemHandler& onProblem,
                          const ContactSource::ProgressHandler& onProgress) {
        platform::Result result = platform::Result::success();
        std::thread reader([&] {
            result = readLines();
            queue_.close();
        });
        bool stopped = false;
        std::vector<ReadEvent> batch;
        while (!stopped && queue_.pop(batch)) {
            for (ReadEvent& event : batch) {
                stopped = !deliver(event, onItem, onProblem, onProgress);
                if (stopped) break;
            }
            for (ReadEvent& event : batch) {
                if (auto* card = std::get_if<ReadCard>(&event))
                    spare_.giveBack(std::move(card->lines));
            }
            batch.clear();
        }
        queue_.stop();
        reader.join();
        // Stopped by a handler, the reading would not have gone on to whatever failed later.
        return stopped ? platform::Result::success() : result;
    }

private:
    // On the reading thread: each card read goes over in exchange for a spare one.
    platform::Result readLines() {
        VCardParser parser(
            VCardParser::Unmapped{[this](RawCard& card) {
                ReadCard read{spare_.take(), keptCardText(card, fallback_)};
                std::swap(read.lines, card);
                return queue_.push(std::move(read));
            }},
            [this](const VCardProblem& problem) { return queue_.push(VCardProblem(problem)); });
        bool cancelled = false;
        const platform::Result result = readFileChunks(
            path_, [&](QByteArrayView chunk) { return parser.feed(chunk); },
            [this](qint64 done, qint64 total) {
                return queue_.push(SourceProgress{done, total});
            },
            &cancelled);
        if (result && !cancelled) parser.finish();
        return result;
    }

    bool deliver(ReadEvent& event, const ContactSource::ItemHandler& onItem,
                 const ContactSource::ProblemHandler& onProblem,
                 const ContactSource::ProgressHandler& onProgress) const {
        if (auto* read = std::get_if<ReadCard>(&event)) {
            VCardProblem problem;
            std::optional<ContactCard> card = maker_.make(read->lines, &problem);
            if (!card) return onProblem(SourceProblem{problem.line, problem.message, false});
            return onItem(SourceItem{std::move(card->record), card->line, std::move(card->skipped),
                                     std::move(read->text)});
        }
        if (const auto* problem = std::get_if<VCardProblem>(&event))
            return onProblem(SourceProblem{problem->line, problem->message, false});
        const auto& progress = std::get<SourceProgress>(event);
        return !onProgress || onProgress(progress.done, progress.total);
    }

    const QString& path_;
    const TextEncoding& fallback_;
    VCardContactMaker maker_;
    SpareRawCards spare_;
    ReadAheadQueue<ReadEvent> queue_;
};

}  // namespace

VCardFileSource::VCardFileSource(QString path, TextEncoding fallback)
    : path_(std::move(path)), fallback_(std::move(fallback)) {}

platform::Result VCardFileSource::read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                       const ProgressHandler& onProgress) {
    SplitReading reading(path_, fallback_);
    return reading.read(onItem, onProblem, onProgress);
}

}  // namespace corvilo::exchange
