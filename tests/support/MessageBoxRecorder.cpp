/*
 * Stands in for the real message boxes by installing a callback in their seam. Each request is
 * recorded, shown to the observer, then answered at once from the first source that has something:
 * the queue, the answering callback, or a default chosen by the box's buttons.
 */
#include "MessageBoxRecorder.h"

#include <utility>

namespace corvilo::test {

using corvilo::platform::MessageRequest;

namespace {

// A question: Yes and No, with or without Cancel.
bool isYesNo(int style) {
    // Only the low four bits tell the buttons: style 0x24 masks to 4, a Yes/No box.
    constexpr int kButtonsMask = 0x0F;
    constexpr int kButtonsYesNoCancel = 3;
    constexpr int kButtonsYesNo = 4;
    return (style & kButtonsMask) == kButtonsYesNo || (style & kButtonsMask) == kButtonsYesNoCancel;
}

}  // namespace

// `override_` is declared last, so requests can arrive only once the other members exist, and stop
// before those are destroyed.
MessageBoxRecorder::MessageBoxRecorder(Questions questions)
    : questions_(questions),
      override_(corvilo::platform::MessageBox::seam(),
                [this](const MessageRequest& request) { return answer(request); }) {}

void MessageBoxRecorder::setNextAnswer(int answer) {
    answers_.push_back(answer);
}

void MessageBoxRecorder::answerWith(std::function<int(const MessageRequest&)> answer) {
    answerWith_ = std::move(answer);
}

void MessageBoxRecorder::onRequest(std::function<void(const MessageRequest&)> observer) {
    observer_ = std::move(observer);
}

QString MessageBoxRecorder::line(const MessageRequest& request) {
    // Title and text go in together, so a "%3" inside a title is not taken for a placeholder.
    return QStringLiteral("%1 [%2] %3").arg(request.style).arg(request.title, request.text);
}

QStringList MessageBoxRecorder::lines() const {
    QStringList all;
    for (const MessageRequest& request : requests_) all.append(line(request));
    return all;
}

void MessageBoxRecorder::clear() {
    requests_.clear();
}

int MessageBoxRecorder::answer(const MessageRequest& request) {
    requests_.push_back(request);
    // Runs before the queue is looked at, so an observer can still queue the answer to this very
    // box.
    if (observer_) observer_(request);
    if (!answers_.empty()) {
        const int queued = answers_.front();
        answers_.pop_front();
        return queued;
    }
    if (answerWith_) return answerWith_(request);
    if (!isYesNo(request.style)) return corvilo::platform::kAnswerOk;
    return questions_ == Questions::AnsweredYes ? corvilo::platform::kAnswerYes
                                                : corvilo::platform::kAnswerNo;
}

}  // namespace corvilo::test
