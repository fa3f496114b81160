// The list building's stream of row pairs as a sink other than the window's lists sees it:
// the shown pairs in list order with their flags, and the byte comparison's findings as
// structured notices, none of them written out or reported on the way.
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/PairSink.h"
#include "platform/FaultPlan.h"
#include "platform/LastError.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::CmpBytes;
using engine::CmpUnique;
using engine::PairNotice;
using engine::PairSide;
using kestrin::test::TempTree;
using workertest::EntryDescription;
using workertest::Harness;

// 600 * 1024 is 614400 bytes; less the first block of 524288, the second holds 90112, the length
// the notice text spells out.
constexpr std::size_t kBig = 600 * 1024; // two blocks: 512 KiB, then 88 KiB

// Flattens each pair to "left|right|flags" in the order received, so a test can compare a whole
// list with plain strings.
class RecordingPairSink : public engine::PairSink {
public:
    // The root lengths must count the trailing slash, as LeftDir and RightDir do; otherwise the
    // recorded relative paths would not come out as "b.bin".
    explicit RecordingPairSink(std::size_t leftRoot, std::size_t rightRoot)
        : leftRoot_(leftRoot), rightRoot_(rightRoot) {}

    // Appends, so a list handed over in several calls is still recorded as one. A blank side
    // becomes an empty string: the left-only a.txt gives "a.txt||" and its flags.
    void TakePairs(std::vector<engine::RowPair> pairs) override {
        for (const engine::RowPair& pair : pairs) {
            const engine::FileEntry left = pair.left.ToRow().entry;
            const engine::FileEntry right = pair.right.ToRow().entry;
            rows.push_back((left.isBlank() ? "" : left.relativePath(leftRoot_)) + "|" +
                           (right.isBlank() ? "" : right.relativePath(rightRoot_)) + "|" +
                           std::to_string(pair.flags));
        }
    }
    void TakeNotice(const PairNotice& notice) override { notices.push_back(notice); }

    std::vector<std::string> rows;
    std::vector<PairNotice> notices;

private:
    std::size_t leftRoot_;
    std::size_t rightRoot_;
};

class PairSinkFill : public ::testing::TestWithParam<std::size_t> {
protected:
    // Builds one pair for each outcome: left only, contents that differ, a failed open, a failed
    // read, right only.
    PairSinkFill() {
        h_.app.MainWnd = catcher_.handle();
        h_.app.CheckByteByByte = 1;
        // With dates and sizes unchecked, CmpBytes in a row can only come from the byte
        // comparison.
        h_.app.CheckDateTimes = 0;
        h_.app.CheckFileSizes = 0;
        h_.app.LeftDir = tree_.Path("L/");
        h_.app.RightDir = tree_.Path("R/");
        h_.app.LeftRootLength = static_cast<int>(h_.app.LeftDir.size());
        h_.app.RightRootLength = static_cast<int>(h_.app.RightDir.size());
        const std::string big(kBig, 'k');
        std::string bigChanged = big;
        // Only the last byte differs, so the first block matches and the mismatch is found at
        // offset 524288.
        bigChanged.back() = '#';
        tree_.File("L/a.txt", "only left");
        tree_.File("L/b.bin", big);
        tree_.File("R/b.bin", bigChanged);
        tree_.File("L/c.txt", "same");
        tree_.File("R/c.txt", "same");
        tree_.File("L/d.txt", "same");
        tree_.File("R/d.txt", "same");
        tree_.File("R/e.txt", "only right");
        // Both files equal their counterparts on disk, so their notices can come only from these
        // faults: one on the right side's open, one on the left side's read.
        platform::ArmFaultOnPath(platform::FaultOp::Open, tree_.Path("R/c.txt"), EACCES);
        platform::ArmFaultOnPath(platform::FaultOp::Read, tree_.Path("L/d.txt"), EIO);
        // The entries are written by hand, not scanned, so each size must match the file made
        // above: "only left" is 9 bytes, "only right" 10.
        workertest::Fill(*h_.app.LeftEntries, {}, h_.app.LeftDir,
                         {{"a.txt", 9}, {"b.bin", kBig}, {"c.txt", 4}, {"d.txt", 4}});
        workertest::Fill(*h_.app.RightEntries, {}, h_.app.RightDir,
                         {{"b.bin", kBig}, {"c.txt", 4}, {"d.txt", 4}, {"e.txt", 10}});
    }

    // Runs the list building into a fresh sink and checks that nothing went elsewhere: no output,
    // no reports, no rows in the window's lists.
    RecordingPairSink Fill(int view) {
        h_.app.FilterMode = view;
        RecordingPairSink sink(h_.app.LeftDir.size(), h_.app.RightDir.size());
        testing::internal::CaptureStdout();
        workers::FillLists(h_.app, nullptr, GetParam(), sink);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(catcher_.Reports().empty());
        EXPECT_EQ(h_.left.RowCount(), 0u);
        EXPECT_EQ(h_.right.RowCount(), 0u);
        return sink;
    }

    // Notices are expected in pair order (b.bin, c.txt, d.txt) for either parameter value. The
    // size is asserted first because the indexing below relies on it.
    void ExpectNotices(const std::vector<PairNotice>& notices) {
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[0].kind, PairNotice::Kind::BlocksDiffer);
        EXPECT_EQ(notices[0].path, tree_.Path("L/b.bin"));
        EXPECT_EQ(notices[0].otherPath, tree_.Path("R/b.bin"));
        EXPECT_EQ(notices[0].offset, 524288u);
        EXPECT_EQ(notices[0].length, kBig - 524288);
        EXPECT_EQ(notices[0].otherLength, kBig - 524288);
        EXPECT_EQ(engine::NoticeText(notices[0]),
                  "Block of length 90112 in file " + tree_.Path("L/b.bin") +
                      " does not match block of length 90112 in file " + tree_.Path("R/b.bin") +
                      "\n");
        EXPECT_EQ(notices[1].kind, PairNotice::Kind::CannotOpen);
        EXPECT_EQ(notices[1].side, PairSide::Right);
        // The notice carries the platform's translation of errno, not errno itself.
        EXPECT_EQ(notices[1].code, static_cast<std::int32_t>(platform::ErrorFromErrno(EACCES)));
        EXPECT_EQ(notices[1].path, tree_.Path("R/c.txt"));
        EXPECT_EQ(engine::NoticeText(notices[1]),
                  "Unable to open " + tree_.Path("R/c.txt") + "; may be in use");
        EXPECT_EQ(notices[2].kind, PairNotice::Kind::CannotRead);
        EXPECT_EQ(notices[2].side, PairSide::Left);
        EXPECT_EQ(notices[2].code, static_cast<std::int32_t>(platform::ErrorFromErrno(EIO)));
        EXPECT_EQ(engine::NoticeText(notices[2]), tree_.Path("L/d.txt"));
    }

    // Members are destroyed in reverse order, so the harness goes before the catcher whose handle
    // it holds as MainWnd.
    platform::FaultGuard guard_;
    TempTree tree_;
    enginetest::ReportCatcher catcher_;
    Harness h_;
};

TEST_P(PairSinkFill, TakesTheShownPairsInListOrderAndEveryNotice) {
    const RecordingPairSink sink = Fill(view::All);
    // The two failures end differently: c.txt, which could not be opened, keeps flags 0, while
    // d.txt, which could not be read, is flagged CmpBytes.
    EXPECT_EQ(sink.rows, (std::vector<std::string>{
                             "a.txt||" + std::to_string(CmpUnique),
                             "b.bin|b.bin|" + std::to_string(CmpBytes),
                             "c.txt|c.txt|0",
                             "d.txt|d.txt|" + std::to_string(CmpBytes),
                             "|e.txt|" + std::to_string(CmpUnique),
                         }));
    ExpectNotices(sink.notices);
}

// Only c.txt has flags 0 and is shown, yet the notices for the hidden b.bin and d.txt must still
// arrive.
TEST_P(PairSinkFill, HearsTheNoticesOfPairsTheViewHides) {
    const RecordingPairSink sink = Fill(view::Identical);
    EXPECT_EQ(sink.rows, std::vector<std::string>{"c.txt|c.txt|0"});
    ExpectNotices(sink.notices);
}

// The parameter is passed to FillLists. Every value but 0 is named "WithReaders", so a third value
// needs its own name, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(PairSink, PairSinkFill, ::testing::Values(0, 3), [](const auto& info) {
    return info.param == 0 ? std::string("OnePairAfterAnother") : std::string("WithReaders");
});

} // namespace
