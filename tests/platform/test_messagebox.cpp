/*
 * Exercises message boxes without showing one: a style word gives a button set and a default
 * button, and the answer comes from a scripted responder, from the default when nobody can answer,
 * or from the stopping button once the boxes have been ended. The presenter, the closer and the
 * ended state belong to the whole process, so a test that changes one of them puts it back before
 * it returns.
 */
#include "platform/MessageBox.h"
#include "support/ScriptedResponder.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

TEST(MessageBox, DefaultButtonIsTheNthOfTheSet) {
    // A default position beyond the set falls back to the first button: YesNo has two, so
    // DefaultButton3 gives Yes, while YesNoCancel has a third and gives Cancel.
    const struct {
        unsigned style;
        int expected;
    } cases[] = {
        {mb::Ok, id::Ok},
        {mb::Ok | mb::DefaultButton3, id::Ok},
        {mb::OkCancel | mb::DefaultButton2, id::Cancel},
        {mb::RetryCancel | mb::IconExclamation, id::Retry},
        {mb::RetryCancel | mb::DefaultButton2, id::Cancel},
        {mb::AbortRetryIgnore | mb::DefaultButton2, id::Retry},
        {mb::AbortRetryIgnore | mb::DefaultButton3 | mb::Topmost, id::Ignore},
        {mb::YesNoCancel | mb::DefaultButton3, id::Cancel},
        {mb::YesNo | mb::DefaultButton2, id::No},
        {mb::YesNo | mb::DefaultButton3, id::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(DefaultButton(c.style), c.expected);
    }
    EXPECT_EQ(MessageBoxButtons(mb::AbortRetryIgnore),
              (std::vector<int>{id::Abort, id::Retry, id::Ignore}));
}

TEST(MessageBox, ResponderAnswersAndRecordsFromAnyThread) {
    // Answers are used in order, so the main thread's question takes Retry and the worker's takes
    // Ignore; the join fixes that order before the records are read.
    testsupport::ScriptedResponder responder{id::Retry, id::Ignore};
    EXPECT_EQ(MessageBox("copy failed", "Kestrin", mb::AbortRetryIgnore), id::Retry);
    int fromWorker = 0;
    std::thread worker([&] {
        fromWorker = MessageBox("delete failed", "Kestrin", mb::AbortRetryIgnore | mb::Topmost);
    });
    worker.join();
    EXPECT_EQ(fromWorker, id::Ignore);

    const auto questions = responder.questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text, "copy failed");
    EXPECT_EQ(questions[1].style, mb::AbortRetryIgnore | mb::Topmost);
    responder.ExpectAllAnswersUsed();

    // Once the queue is empty an answering function takes over.
    responder.AnswerWith([](const MessageBoxRequest& r) { return r.text == "exit?" ? 6 : 7; });
    // The function returns plain button numbers, so its 6 for this text has to equal id::Yes.
    EXPECT_EQ(MessageBox("exit?", "Kestrin", mb::YesNo), id::Yes);
}

TEST(MessageBox, UnattendedBoxAnswersTheDefaultAndWritesOneLine) {
    // The test programs run offscreen: with no responder even a presenter is passed over.
    SetMessageBoxPresenter([](const MessageBoxRequest&) {
        ADD_FAILURE() << "no box may be shown offscreen";
        return id::Abort;
    });
    testing::internal::CaptureStderr();
    const int answer = MessageBox("Cannot create\nX:\\dir", "Kestrin Display Event",
                                  mb::RetryCancel | mb::DefaultButton2 | mb::IconExclamation);
    const std::string written = testing::internal::GetCapturedStderr();
    SetMessageBoxPresenter({});
    EXPECT_EQ(answer, id::Cancel);
    // The line break in the text is written as a backslash and an n, which keeps the record on one
    // line; the backslash of the path stays single.
    EXPECT_EQ(written,
              "Kestrin: Kestrin Display Event: Cannot create\\nX:\\dir [answered Cancel]\n");
}

// Once the program is ending every question is answered with the button that stops what
// asks, at once and past the responder; the boxes shown then are closed through the closer.
TEST(MessageBox, EndedBoxesAnswerTheirStoppingButton) {
    // The default position does not choose in AbortRetryIgnore, where Abort wins over the default
    // Retry, but it does turn YesNo from Yes to No.
    const struct {
        unsigned style;
        int expected;
    } cases[] = {
        {mb::RetryCancel, id::Cancel},
        {mb::AbortRetryIgnore | mb::DefaultButton2, id::Abort},
        {mb::OkCancel, id::Cancel},
        {mb::YesNo | mb::IconQuestion, id::Yes},  // the cancel question: stop
        {mb::YesNo | mb::DefaultButton2, id::No}, // a replace question: keep the file
        {mb::Ok, id::Ok},
    };
    // It has no answers queued and must never be asked, which the empty question list shows at the
    // end.
    testsupport::ScriptedResponder responder;
    int closed = 0;
    SetMessageBoxCloser([&closed] { ++closed; });
    EXPECT_FALSE(MessageBoxesEnded());
    EndMessageBoxes();
    EXPECT_EQ(closed, 1);
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(StoppingButton(c.style), c.expected);
        EXPECT_EQ(MessageBox("question", "Kestrin", c.style), c.expected);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(responder.questions().empty());
    SetMessageBoxCloser({});
    // The ended state would outlast this test and make later questions in the process skip their
    // responders.
    ResumeMessageBoxesForTest();
}

} // namespace
