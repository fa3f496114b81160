/*
 * Routes message boxes into one private function that records the question and picks an answer.
 * The answers are a list with an index to the next one, the questions a list that only grows, and
 * one mutex guards both. The responder captures this, so the destructor has to remove it before
 * the members go away.
 */
#include "support/ScriptedResponder.h"

#include <gtest/gtest.h>

namespace testsupport {

ScriptedResponder::ScriptedResponder(std::initializer_list<int> answers) : answers_(answers) {
    platform::SetMessageBoxResponder([this](const auto& request) { return Answer(request); });
}

ScriptedResponder::ScriptedResponder(platform::MessageBoxAnswerer answerer)
    : answerer_(std::move(answerer)) {
    platform::SetMessageBoxResponder([this](const auto& request) { return Answer(request); });
}

ScriptedResponder::~ScriptedResponder() {
    platform::SetMessageBoxResponder({});
}

void ScriptedResponder::Queue(std::initializer_list<int> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers);
}

void ScriptedResponder::AnswerWith(platform::MessageBoxAnswerer answerer) {
    std::lock_guard lock(mutex_);
    answerer_ = std::move(answerer);
}

std::vector<platform::MessageBoxRequest> ScriptedResponder::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::size_t ScriptedResponder::pendingAnswers() const {
    std::lock_guard lock(mutex_);
    // Used answers stay in the list and only the index moves, so the difference is what is left.
    return answers_.size() - nextAnswer_;
}

platform::MessageBoxRequest
ScriptedResponder::ExpectOneQuestion(std::string_view containing) const {
    std::lock_guard lock(mutex_);
    // Counts all questions since construction, including those already answered from the queue.
    if (questions_.size() != 1) {
        ADD_FAILURE() << "expected one message box containing \"" << containing << "\", got "
                      << questions_.size();
        return {};
    }
    const platform::MessageBoxRequest& question = questions_.front();
    if (question.text.find(containing) == std::string::npos &&
        question.caption.find(containing) == std::string::npos) {
        ADD_FAILURE() << "message box \"" << question.caption << ": " << question.text
                      << "\" does not contain \"" << containing << "\"";
        return {};
    }
    return question;
}

void ScriptedResponder::ExpectAllAnswersUsed() const {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(nextAnswer_, answers_.size()) << "queued message-box answers were not used";
}

int ScriptedResponder::Answer(const platform::MessageBoxRequest& request) {
    platform::MessageBoxAnswerer answerer;
    {
        std::lock_guard lock(mutex_);
        // Recorded before an answer is sought, so an unexpected question is listed too.
        questions_.push_back(request);
        if (nextAnswer_ < answers_.size()) {
            return answers_[nextAnswer_++];
        }
        // The function is copied under the lock and called after it is released. It may then call
        // Queue or questions() itself, which would otherwise deadlock on the mutex.
        answerer = answerer_;
    }
    if (answerer) {
        return answerer(request);
    }
    ADD_FAILURE() << "unexpected message box \"" << request.caption << ": " << request.text << "\"";
    return platform::DefaultButton(request.style);
}

} // namespace testsupport
