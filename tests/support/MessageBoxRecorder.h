#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "MessageBox.h"

namespace corvilo::test {

// Stands in for the user at every message box while it lives: records each request the
// program makes, in order, and answers from a queue of answers set beforehand; with the
// queue empty, an OK box is answered OK and a Yes/No box (with or without Cancel) as the
// recorder was made to.
class MessageBoxRecorder {
public:
    // The styles and answers the programs use, under the names tests read best.
    static constexpr int kOk = corvilo::platform::kStyleOk;
    static constexpr int kCritical = corvilo::platform::kStyleCritical;
    static constexpr int kQuestion = corvilo::platform::kStyleYesNoQuestion;
    static constexpr int kInformation = corvilo::platform::kStyleInformation;
    static constexpr int kQuestionDefaultNo = corvilo::platform::kStyleYesNoDefaultNo;
    static constexpr int kQuestionWithCancel = corvilo::platform::kStyleYesNoCancelQuestion;

    enum class Questions { AnsweredNo, AnsweredYes };

    explicit MessageBoxRecorder(Questions questions = Questions::AnsweredNo);
    ~MessageBoxRecorder() = default;
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The answer to the next box that is not answered yet; answers queue up in order.
    void setNextAnswer(int answer);
    // Answers every box whose answer is not queued, in place of the usual answer.
    void answerWith(std::function<int(const corvilo::platform::MessageRequest&)> answer);
    // Called with every request as it is made, before it is answered.
    void onRequest(std::function<void(const corvilo::platform::MessageRequest&)> observer);

    const std::vector<corvilo::platform::MessageRequest>& requests() const { return requests_; }
    // "<style> [<title>] <text>" of every request, in order.
    QStringList lines() const;
    static QString line(const corvilo::platform::MessageRequest& request);
    // Forgets the requests seen so far; queued answers stay queued.
    void clear();

private:
    int answer(const corvilo::platform::MessageRequest& request);

    Questions questions_;
    std::vector<corvilo::platform::MessageRequest> requests_;
    std::deque<int> answers_;
    std::function<int(const corvilo::platform::MessageRequest&)> answerWith_;
    std::function<void(const corvilo::platform::MessageRequest&)> observer_;
    corvilo::platform::ScopedOverride<int(const corvilo::platform::MessageRequest&)> override_;
};

}  // namespace corvilo::test
