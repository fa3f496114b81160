// Pairs read while the two walks go on: two trees scanned with the matcher listening to their
// walkers, then filled with what it read, against the same trees scanned and filled without it.
// The rows, flags and notices (in their order) are the same; the pairs read early are the ones
// the fill then does not read again; an unreadable file, names and folders spelled otherwise
// and pairs of different sizes are left to the fill.
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/ListingMatch.h"
#include "engine/PairSink.h"
#include "platform/FaultPlan.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrin::test::TempTree;
using workertest::Harness;

constexpr std::size_t kBig = 600 * 1024; // two blocks: the difference lies in the second

// Everything a batch compare reports of a fill: its rows and the comparison's notices.
class RecordingSink : public engine::PairSink {
public:
    RecordingSink(std::size_t leftRoot, std::size_t rightRoot)
        : leftRoot_(leftRoot), rightRoot_(rightRoot) {}

    void TakePairs(std::vector<engine::RowPair> pairs) override {
        for (const engine::RowPair& pair : pairs) {
            const engine::FileEntry left = pair.left.ToRow().entry;
            const engine::FileEntry right = pair.right.ToRow().entry;
            lines.push_back((left.isBlank() ? "" : left.relativePath(leftRoot_)) + "|" +
                            (right.isBlank() ? "" : right.relativePath(rightRoot_)) + "|" +
                            std::to_string(pair.flags));
        }
    }
    void TakeNotice(const engine::PairNotice& notice) override {
        lines.push_back("notice " + std::to_string(static_cast<int>(notice.kind)) + " " +
                        std::to_string(notice.code) + " " + engine::NoticeText(notice));
    }

    std::vector<std::string> lines;

private:
    std::size_t leftRoot_;
    std::size_t rightRoot_;
};

class EarlyContents : public ::testing::TestWithParam<std::size_t> {
protected:
    EarlyContents() {
        h_.app.CheckByteByByte = 1;
        h_.app.IncludeSubdirs = 1;
        h_.app.LeftDir = tree_.Path("L") + "/";
        h_.app.RightDir = tree_.Path("R") + "/";
        h_.app.LeftRootLength = static_cast<int>(h_.app.LeftDir.size());
        h_.app.RightRootLength = static_cast<int>(h_.app.RightDir.size());
        const std::string big(kBig, 'k');
        std::string bigChanged = big;
        bigChanged[kBig - 10] = '#';
        for (const char* folder : {"", "a/", "a/b/", "a/b/c/", "d/"}) {
            for (int i = 0; i < 5; ++i) {
                Both(std::string(folder) + "same" + std::to_string(i) + ".txt", "equal");
            }
            tree_.File("L/" + std::string(folder) + "differs.txt", "left!");
            tree_.File("R/" + std::string(folder) + "differs.txt", "right");
        }
        tree_.File("L/a/b/big.bin", big);
        tree_.File("R/a/b/big.bin", bigChanged);
        tree_.File("L/a/sizes.txt", "short");
        tree_.File("R/a/sizes.txt", "longer");
        Both("a/empty.txt", "");
        tree_.File("L/d/Case.txt", "alike");
        tree_.File("R/d/case.txt", "alike");
        tree_.File("L/Spelled/x.txt", "alike");
        tree_.File("R/spelled/x.txt", "other");
        Both("d/locked.txt", "equal");
        tree_.File("L/a/b/only-left.txt", "left");
        tree_.File("R/a/b/c/only-right.txt", "right");
        // Fails the early read and the fill's alike: the fill tells it, in its turn.
        platform::ArmFaultOnPath(platform::FaultOp::Open, tree_.Path("R/d/locked.txt"), EACCES);
    }

    void Both(const std::string& relative, const std::string& content) {
        tree_.File("L/" + relative, content);
        tree_.File("R/" + relative, content);
    }

    // Both sides scanned at once, the matcher (if any) told of every listing, then filled.
    std::vector<std::string> ScanAndFill(engine::ListingMatch* early) {
        enginetest::Operation operations[2];
        if (early != nullptr) {
            for (int side : {0, 1}) {
                operations[side].context.folderListed =
                    [early, side](const std::string& folder,
                                  std::span<const engine::FileEntry> listing) {
                        early->TakeListing(side, folder, listing);
                    };
            }
        }
        const engine::ScanOptions options = workers::MakeScanOptions(h_.app);
        engine::EntrySet* sets[2] = {h_.app.LeftEntries.get(), h_.app.RightEntries.get()};
        const std::string roots[2] = {h_.app.LeftDir, h_.app.RightDir};
        const auto scan = [&](int side) {
            sets[side]->Clear(workers::SortOrderOf(h_.app));
            engine::SideCounters counters;
            engine::SideScan sideScan{options, operations[side].context, *sets[side], counters};
            EXPECT_EQ(CKesDiskOps().ScanDirectory(sideScan, roots[side], 0x31, true, 0),
                      engine::ScanResult::Continue);
        };
        std::thread right(scan, 1);
        scan(0);
        right.join();
        if (early != nullptr) {
            early->EndWalks();
        }
        h_.app.EarlyContents = early;
        RecordingSink sink(h_.app.LeftDir.size(), h_.app.RightDir.size());
        testing::internal::CaptureStdout();
        workers::FillLists(h_.app, nullptr, GetParam(), sink);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        h_.app.EarlyContents = nullptr;
        sink.lines.push_back("not compared " + std::to_string(h_.app.PairsNotComparedByContent));
        return sink.lines;
    }

    engine::ListingMatch Matcher(std::size_t readers = 3) {
        return engine::ListingMatch(*h_.app.DiskOps, workers::MakeCompareOptions(h_.app),
                                    h_.app.LeftDir, h_.app.RightDir, readers,
                                    h_.app.CancelEvent.get());
    }

    platform::FaultGuard guard_;
    TempTree tree_;
    Harness h_;
};

// Of one size, regular, not empty and named alike in folders named alike: 25 equal pairs, five
// that differ in a short file and big.bin; locked.txt cannot be opened.
constexpr std::size_t kReadEarly = 25 + 5 + 1;

TEST_P(EarlyContents, FillsAsWithoutAndReadsNoPairTwice) {
    const std::vector<std::string> without = ScanAndFill(nullptr);
    engine::ListingMatch early = Matcher();
    const std::vector<std::string> with = ScanAndFill(&early);
    EXPECT_EQ(with, without);
    EXPECT_EQ(early.Verdicts(), kReadEarly);
    EXPECT_EQ(early.Taken(), kReadEarly);
    // The fill still met what it alone reads: the lines are its own.
    const auto has = [&with](const std::string& text) {
        return std::any_of(with.begin(), with.end(), [&text](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Unable to open " + tree_.Path("R/d/locked.txt")));
    EXPECT_TRUE(has("Block of length 90112 in file " + tree_.Path("L/a/b/big.bin")));
    EXPECT_TRUE(has("d/Case.txt|d/case.txt|"));
    EXPECT_TRUE(has("Block of length 5 in file " + tree_.Path("L/Spelled/x.txt")));
}

TEST_P(EarlyContents, AMatcherStoppedAtOnceOrWithoutReadersLeavesAllToTheFill) {
    const std::vector<std::string> without = ScanAndFill(nullptr);
    engine::ListingMatch idle = Matcher(0);
    EXPECT_EQ(ScanAndFill(&idle), without);
    EXPECT_EQ(idle.Verdicts(), 0u);
    // A cancel set before the walk: nothing is read early, and the fill (whose cancel is the
    // same event in a real run) is not asked to stop here.
    platform::Event cancelled(true, true);
    engine::ListingMatch stopped(*h_.app.DiskOps, workers::MakeCompareOptions(h_.app),
                                 h_.app.LeftDir, h_.app.RightDir, 3, &cancelled);
    EXPECT_EQ(ScanAndFill(&stopped), without);
    EXPECT_EQ(stopped.Verdicts(), 0u);
    EXPECT_EQ(stopped.Taken(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Readers, EarlyContents, ::testing::Values(0, 3));

// Asked for at once, a pair still being read is waited for, not left to be read again; a pair
// of other entries of the same names is not the one read.
TEST(EarlyContentsFind, WaitsForAPairBeingReadAndKnowsOnlyThatPair) {
    TempTree tree;
    constexpr std::uint64_t kLong = 64 << 20;
    tree.SizedFile("L/long.bin", kLong);
    tree.SizedFile("R/long.bin", kLong);
    const auto entry = [&tree](const std::string& relative) {
        const std::string path = tree.Path(relative);
        return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), kLong,
                                 platform::attr::Archive, workertest::kTime);
    };
    const engine::FileEntry left = entry("L/long.bin");
    const engine::FileEntry right = entry("R/long.bin");
    engine::CompareOptions options;
    options.checkByteByByte = true;
    const CKesDiskOps diskOps;
    engine::ListingMatch early(diskOps, options, tree.Path("L") + "/", tree.Path("R") + "/", 2,
                               nullptr);
    early.TakeListing(0, tree.Path("L") + "/", std::span(&left, 1));
    early.TakeListing(1, tree.Path("R") + "/", std::span(&right, 1));
    early.EndWalks();
    const engine::ContentsOutcome* outcome = early.Find(left, right);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->flags, 0u);
    EXPECT_TRUE(outcome->notices.empty());
    EXPECT_EQ(early.Find(entry("L/long.bin"), right), nullptr);
    EXPECT_EQ(early.Find(right, left), nullptr);
    EXPECT_EQ(early.Taken(), 1u);
}

} // namespace
