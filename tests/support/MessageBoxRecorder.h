#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "MessageBox.h"

// Stands in for the user at every message box while it lives: records each request the
// program makes, in order, and answers from a queue of answers set beforehand; with the
// queue empty, an OK box is answered OK and a Yes/No box as the recorder was made to.
class MessageBoxRecorder {
public:
    // The styles and answers the programs use, under the names tests read best.
    static constexpr int kOk = platform::kStyleOk;
    static constexpr int kCritical = platform::kStyleCritical;
    static constexpr int kQuestion = platform::kStyleYesNoQuestion;
    static constexpr int kInformation = platform::kStyleInformation;
    static constexpr int kQuestionDefaultNo = platform::kStyleYesNoDefaultNo;

    enum class Questions { AnsweredNo, AnsweredYes };

    explicit MessageBoxRecorder(Questions questions = Questions::AnsweredNo);
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The answer to the next box that is not answered yet; answers queue up in order.
    void setNextAnswer(int answer);
    // Answers every box whose answer is not queued, in place of the usual answer.
    void answerWith(std::function<int(const platform::MessageRequest&)> answer);
    // Called with every request as it is made, before it is answered.
    void onRequest(std::function<void(const platform::MessageRequest&)> observer);

    const std::vector<platform::MessageRequest>& requests() const { return requests_; }
    // "<style> [<title>] <text>" of every request, in order.
    QStringList lines() const;
    static QString line(const platform::MessageRequest& request);
    // Forgets the requests seen so far; queued answers stay queued.
    void clear();

private:
    int answer(const platform::MessageRequest& request);

    Questions questions_;
    std::vector<platform::MessageRequest> requests_;
    std::deque<int> answers_;
    std::function<int(const platform::MessageRequest&)> answerWith_;
    std::function<void(const platform::MessageRequest&)> observer_;
    platform::ScopedOverride<int(const platform::MessageRequest&)> override_;
};
