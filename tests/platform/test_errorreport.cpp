// Error reports and error prompts: the header, the log that keeps only the latest Error, the
// text posted to the main window and its box, the end after a second Error, and the prompt
// text with its trace on standard output.

#include "platform/Beep.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "support/TempTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

using platform::BeepKind;

// Runs each test in an empty current folder, where the error log goes, with beeps, boxes
// and the messages to a stand-in main window recorded.
class ErrorReportTest : public testing::Test {
protected:
    // The reset of the first-Error state comes before anything else: an Error reported by an
    // earlier test in the same process would otherwise make this test's first Error count as the
    // second, which ends the process.
    void SetUp() override {
        ResetFirstErrorForTest();
        // Saved before the change of folder, because TearDown must go back to it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path().toStdString());
        platform::SetBeepSink([this](BeepKind kind) { beeps_.push_back(kind); });
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& request) {
            boxes_.push_back(request);
            return answer_;
        });
        // The handler only stores what arrives and answers 0, so a close request is recorded in
        // messages_ and closes nothing.
        window_ = platform::RegisterWindow(&frame_, [this](const platform::Message& message) {
            messages_.push_back(message);
            return std::intptr_t{0};
        });
    }
    // The sink, the responder and the window handler all capture this, so they are taken away
    // while the fixture still exists. The current folder is left before folder_ is destroyed and
    // its directory removed.
    void TearDown() override {
        platform::UnregisterWindow(window_);
        platform::SetMessageBoxResponder({});
        platform::SetBeepSink({});
        std::filesystem::current_path(previous_);
        ResetFirstErrorForTest();
    }
    // Posted messages wait in Qt's event queue. Until this runs, messages_ doesn't hold them,
    // which lets a test tell posting from sending.
    void DeliverPosted() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    std::string Log() const { return kestrin::test::FileContents(kErrorLogName); }
    bool LogExists() const { return std::filesystem::exists(kErrorLogName); }

    QTemporaryDir folder_;
    std::filesystem::path previous_;
    QObject frame_;
    platform::WindowHandle window_;
    std::vector<BeepKind> beeps_;
    std::vector<platform::MessageBoxRequest> boxes_;
    std::vector<platform::Message> messages_;
    // The button that every recorded box reports as pressed. A test that needs another one sets it
    // before the prompt is shown.
    int answer_ = platform::id::Ok;
};

TEST(ReportHeader, FormatsMarkerCodeModuleAndLine) {
    struct Case {
        int severity;
        std::int32_t code;
        const char* module;
        int line;
        const char* header;
    };
    // The rows pin the limits of each field. A negative code keeps its sign in decimal and shows
    // as 32-bit two's complement in hex, so -2 gives 0xfffffffe. The module loses its folder part
    // and is cut to 20 characters. The line wraps at 16 bits: 70000 - 65536 = 4464. Severity bits
    // above the low 16 are ignored, and notices and plain texts get no header at all.
    const Case cases[] = {
        {SeverityError, 5, "KesDiskOps", 797, "*Error 5(0x5) in KesDiskOps at line 797-"},
        {SeverityWarning, 0, "KesViewOps", 12, "!Warning 0(0x0) in KesViewOps at line 12-"},
        {SeverityError, -2, "M", 1, "*Error -2(0xfffffffe) in M at line 1-"},
        {SeverityError, 1, "engine/KesDiskOps", 1, "*Error 1(0x1) in KesDiskOps at line 1-"},
        {SeverityError, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1,
         "*Error 1(0x1) in ABCDEFGHIJKLMNOPQRST at line 1-"},
        {SeverityWarning, 1, "M", 70000, "!Warning 1(0x1) in M at line 4464-"},
        {SeverityError | 0x10000, 1, "M", 1, "*Error 1(0x1) in M at line 1-"},
        {SeverityNotice, 5, "M", 1, ""},
        {SeverityPlain, 5, "M", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportHeader(c.severity, c.code, c.module, c.line), c.header);
    }
}

TEST_F(ErrorReportTest, AnErrorIsLoggedPostedShownAndClosesTheWindow) {
    ReportEvent(SeverityError, 5, window_, "", "KesDiskOps", 797);
    EXPECT_EQ(Log(), "*Error 5(0x5) in KesDiskOps at line 797-");
    // An Error gives two beeps, in this order; a warning gives the first one alone.
    EXPECT_EQ(beeps_, (std::vector{BeepKind::Exclamation, BeepKind::Stop}));
    ASSERT_TRUE(messages_.empty()) << "posted, not sent";

    DeliverPosted();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].id, UWM_DISPLAY_EVENT);
    // The severity travels in the low 16 bits of lParam, hence the mask.
    EXPECT_EQ(messages_[0].lParam & 0xFFFF, SeverityError);

    // The test plays the main window's part here, handing the recorded message on to be shown.
    ShowDisplayEvent(messages_[0], "kestrin", window_);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "*Error 5(0x5) in KesDiskOps at line 797-");
    EXPECT_EQ(boxes_[0].caption, "kestrin Display Event");
    EXPECT_EQ(boxes_[0].style & platform::mb::IconMask, platform::mb::IconStop);
    EXPECT_TRUE(boxes_[0].style & platform::mb::Topmost);
    // Another delivery round is needed before the close request is looked for, as it may come
    // through the queue too.
    DeliverPosted();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].id, platform::WM_CLOSE);
}

TEST_F(ErrorReportTest, TheLogHoldsHeaderAndMessageWithoutSeparator) {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the report. If the report were appended, both texts would be in the log and the comparison
    // would fail.
    std::ofstream(kErrorLogName) << "an older and much longer report that must disappear";
    ReportEvent(SeverityError, 2, {}, "/data/x.txt", "KesDiskOps", 183);
    EXPECT_EQ(Log(), "*Error 2(0x2) in KesDiskOps at line 183-/data/x.txt");
}

TEST_F(ErrorReportTest, WarningsAndNoticesWriteNoLogAndDoNotClose) {
    ReportEvent(SeverityWarning, 3, window_, "Block mismatch", "KesDiskOps", 40);
    ReportEvent(SeverityNotice, 3, window_, "Just so you know", "KesDiskOps", 41);
    EXPECT_FALSE(LogExists());
    EXPECT_EQ(beeps_, (std::vector{BeepKind::Exclamation, BeepKind::Default}));
    DeliverPosted();
    ASSERT_EQ(messages_.size(), 2u);
    // The loop walks messages_ itself, so showing a box must not add to it on the spot: a
    // push_back could invalidate the iterators.
    for (const platform::Message& message : messages_) {
        ShowDisplayEvent(message, "kestrin", window_);
    }
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "!Warning 3(0x3) in KesDiskOps at line 40-Block mismatch");
    EXPECT_EQ(boxes_[0].style & platform::mb::IconMask, platform::mb::IconExclamation);
    // A notice has an empty header, so its box holds the bare message.
    EXPECT_EQ(boxes_[1].text, "Just so you know");
    EXPECT_EQ(boxes_[1].style & platform::mb::IconMask, platform::mb::IconInformation);
    DeliverPosted();
    EXPECT_EQ(messages_.size(), 2u) << "no close request after a warning or a notice";
}

TEST_F(ErrorReportTest, WithoutAWindowTheReportOnlyBeepsAndLogs) {
    ReportEvent(SeverityError, 5, {}, "gone", "KesMiscOps", 1);
    EXPECT_TRUE(LogExists());
    EXPECT_EQ(beeps_.size(), 2u);
    DeliverPosted();
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ErrorReportTest, ALongTextIsCutAtACharacterBoundary) {
    // "é" is two bytes: a cut at an odd length would split one.
    std::string message;
    // 400 characters of two bytes make 800 bytes, well over the limit of 520. That limit is even,
    // so the cut falls between two characters and keeps 260 of them.
    for (int i = 0; i < 400; ++i) {
        message += "\xC3\xA9";
    }
    ReportEvent(SeverityNotice, 0, window_, message, "M", 1);
    DeliverPosted();
    ASSERT_EQ(messages_.size(), 1u);
    // The cast throws if the payload holds anything but a std::string, which fails the test.
    const auto& text = std::any_cast<const std::string&>(messages_[0].payload);
    EXPECT_EQ(text.size(), 520u);
    EXPECT_EQ(text, message.substr(0, 520));

    // The leading single byte moves each two-byte character to an odd offset. Byte 520 is then the
    // second half of a character, so the cut steps back to 519 = 1 + 259 * 2.
    std::string odd = "x" + message;
    CutAtCharacterBoundary(odd, 520);
    EXPECT_EQ(odd.size(), 519u);
}

TEST_F(ErrorReportTest, ASecondErrorEndsTheProcessWithoutLoggingIt) {
    // The child must share this test's current folder, where the log goes: fork only.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The statement runs in a forked child. Reaching exit(0) would mean that the second Error
    // returned, and the expected code would not match. An exit status keeps eight bits, so 999
    // arrives as 231.
    EXPECT_EXIT(
        {
            ReportEvent(SeverityError, 1, {}, "first", "M", 1);
            ReportEvent(SeverityError, 2, {}, "second", "M", 2);
            std::exit(0);
        },
        testing::ExitedWithCode(999 & 0xFF), "");
    // The child wrote this file. The second Error left the first one's log untouched.
    EXPECT_EQ(Log(), "*Error 1(0x1) in M at line 1-first");
}

TEST_F(ErrorReportTest, PromptShowsSubjectAndSystemTextAndTracesIt) {
    answer_ = platform::id::Retry;
    const std::string subject = "/data/missing.txt";
    testing::internal::CaptureStdout();
    const int pressed = SystemErrorPrompt(
        platform::error::FileNotFound, &subject,
        platform::mb::RetryCancel | platform::mb::IconExclamation | platform::mb::DefaultButton2);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pressed, platform::id::Retry);
    // The system text is taken from strerror, so the test doesn't depend on its wording.
    const std::string expected = subject + " - " + std::strerror(ENOENT);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, expected);
    // The caller's style comes through unchanged, with Topmost added by the prompt.
    EXPECT_EQ(boxes_[0].style, platform::mb::RetryCancel | platform::mb::IconExclamation |
                                   platform::mb::DefaultButton2 | platform::mb::Topmost);
    EXPECT_EQ(trace, "szMsg=" + expected + "=");
    EXPECT_EQ(beeps_, std::vector{BeepKind::Information});
}

TEST(SystemErrorText, KeepsWithinItsRoom) {
    const std::string subject = "subject";
    // An unknown code has no system text. The separator still follows a subject, but without a
    // subject nothing is left.
    EXPECT_EQ(SystemErrorText(0x12345, &subject), "subject - ");
    EXPECT_EQ(SystemErrorText(0x12345, nullptr), "");
    EXPECT_EQ(SystemErrorText(platform::error::AccessDenied, nullptr), std::strerror(EACCES));

    // The subject is cut so that the separator still fits: 516 + 3 = 519 bytes.
    const std::string huge(600, 'p');
    const std::string cut = SystemErrorText(platform::error::AccessDenied, &huge);
    EXPECT_EQ(cut, std::string(516, 'p') + " - ") << "no room left for the system text";
    // Here 500 + 3 = 503 bytes leave 16 of those 519, one too few for "Permission denied" with its
    // 17.
    const std::string near(500, 'p');
    EXPECT_EQ(SystemErrorText(platform::error::AccessDenied, &near), near + " - ")
        << "a system text that does not fit is left out whole";
}

} // namespace
