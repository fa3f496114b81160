#pragma once
// Answers message boxes in tests. While a ScriptedResponder lives, every MessageBox call is
// recorded and answered from the queue (or by the answering function); a question with no
// answer queued fails the test and answers the box's default button. Thread-safe: workers
// may ask while the test thread inspects. Uninstalls itself (no responder) when destroyed.

#include "platform/MessageBox.h"

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ScriptedResponder {
public:
    explicit ScriptedResponder(std::initializer_list<int> answers = {});
    explicit ScriptedResponder(platform::MessageBoxAnswerer answerer);
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    // Adds answers after those already queued.
    void Queue(std::initializer_list<int> answers);
    // Answers every later question that the queue cannot (the queue goes first).
    void AnswerWith(platform::MessageBoxAnswerer answerer);

    std::vector<platform::MessageBoxRequest> questions() const;
    std::size_t pendingAnswers() const;

    // Fails the test unless exactly one question was asked and its text or caption contains
    // `containing`; returns that question (empty when the expectation failed).
    platform::MessageBoxRequest ExpectOneQuestion(std::string_view containing) const;
    // Fails the test if any queued answer was not used.
    void ExpectAllAnswersUsed() const;

private:
    int Answer(const platform::MessageBoxRequest& request);

    mutable std::mutex mutex_;
    std::vector<int> answers_;
    std::size_t nextAnswer_ = 0;
    platform::MessageBoxAnswerer answerer_;
    std::vector<platform::MessageBoxRequest> questions_;
};

} // namespace testsupport
