/*
 * Checks the file dialog through its replaceable responder, so no dialog has to be operated by
 * hand, and the two filter helpers directly. A request goes to the responder if one is set and
 * otherwise ends as a cancel. The responder outlives a test, so whoever sets one must remove it.
 */
#include "platform/FileDialog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(FileDialog, WithoutScreenOrResponderAnswersCancelAtOnce) {
    platform::FileDialogRequest request;
    request.sideChoice = true;
    const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    EXPECT_FALSE(answer.accepted);
    EXPECT_TRUE(answer.path.empty());
}

TEST(FileDialog, ResponderAnswersAndIsRemovedAgain) {
    // The answer is built from the request, so the checks below also prove that its fields reach
    // the responder.
    platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
        return platform::FileDialogAnswer{true, "/x/" + request.initialName, request.presetSide,
                                          request.appendCheck};
    });
    platform::FileDialogRequest request;
    request.initialName = "ORVActns.cmd";
    request.presetSide = 1;
    request.appendCheck = true;
    const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    platform::SetFileDialogResponder({});
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.path, "/x/ORVActns.cmd");
    EXPECT_EQ(answer.side, 1);
    EXPECT_TRUE(answer.append);
    EXPECT_FALSE(platform::ShowFileDialog(request).accepted);
}

TEST(FileDialog, FilterTextSplitsIntoLabelsAndPatterns) {
    // Labels and patterns alternate between the bars, and the closing double bar adds no third
    // filter.
    const auto filters =
        platform::ParseFileFilter("NT Snapshot Files (*.kst)|*.kst|All Files (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].label, "NT Snapshot Files (*.kst)");
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.kst"});
    EXPECT_EQ(filters[1].label, "All Files (*.*)");

    // Semicolons separate patterns and the blank after one is dropped. "broken" has no pattern
    // part, so it yields no filter.
    const auto several = platform::ParseFileFilter("Scripts|*.cmd; *.sh|broken");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].patterns, (std::vector<std::string>{"*.cmd", "*.sh"}));
}

TEST(FileDialog, PatternsMatchWithoutRegardToCaseAndStarDotStarMatchesAll) {
    const platform::FileFilter kst{"", {"*.kst"}};
    const platform::FileFilter all{"", {"*.*"}};
    // A question mark stands for exactly one character: in "week12.kst" it takes the 1, and the 2
    // then meets the dot.
    const platform::FileFilter mixed{"", {"week?.k*"}};
    EXPECT_TRUE(platform::MatchesFileFilter(kst, "week1.KST"));
    // The pattern must cover the whole name, not just a part of it.
    EXPECT_FALSE(platform::MatchesFileFilter(kst, "week1.kst.bak"));
    EXPECT_TRUE(platform::MatchesFileFilter(all, "README"));
    EXPECT_TRUE(platform::MatchesFileFilter(mixed, "Week2.kst"));
    EXPECT_FALSE(platform::MatchesFileFilter(mixed, "week12.kst"));
}

} // namespace
