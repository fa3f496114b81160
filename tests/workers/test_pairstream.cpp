#include "WorkersTestSupport.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/Pairing.h"
#include "platform/CompilerQuirks.h"
#include "workers/PairStream.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using engine::EntrySet;
using engine::FileEntry;
using engine::SortDirection;
using engine::SortMode;
using workertest::EntryDescription;

// One pair as the list building sees it: which entries, and what their metadata tell.
using Seen = std::tuple<const FileEntry*, const FileEntry*, std::uint32_t, bool>;

// A generated tree of both sides: folders three deep, files in each, some only on one side,
// some spelled otherwise on the right, some case twins (two entries on Linux), some of
// another size or time; the seed fixed, so a failure repeats.
KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
void GenerateSides(std::vector<EntryDescription>& left, std::vector<EntryDescription>& right) {
    std::mt19937 random(25);
    const auto chance = [&random](int percent) {
        return static_cast<int>(random() % 100) < percent;
    };
    for (int a = 0; a < 6; ++a) {
        const std::string top = "d" + std::to_string(a) + "/";
        left.push_back({top});
        right.push_back({chance(80) ? top : "D" + std::to_string(a) + "/"});
        for (int b = 0; b < 5; ++b) {
            const std::string folder = top + "s" + std::to_string(b) + "/";
            left.push_back({folder});
            right.push_back({folder});
            for (int f = 0; f < 12; ++f) {
                const std::string name = folder + "f" + std::to_string(f) + ".txt";
                const std::uint64_t size = 10 + random() % 3;
                if (!chance(10)) {
                    left.push_back({name, size});
                }
                if (chance(10)) {
                    continue; // left only
                }
                std::string other = name;
                if (chance(10)) {
                    other[other.size() - 5] = 'F'; // "F" for "f": spelled otherwise
                }
                right.push_back({other, chance(20) ? size + 1 : size,
                                 workertest::kTime + (chance(10) ? 50000000 : 0)});
                if (chance(5)) {
                    right.push_back({folder + "F" + std::to_string(f) + ".TXT"}); // case twin
                }
            }
        }
    }
}
KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE

struct StreamCase {
    SortMode mode;
    SortDirection direction;
};

class PairStreamTest : public testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        std::vector<EntryDescription> l;
        std::vector<EntryDescription> r;
        GenerateSides(l, r);
        const engine::SortOrder order{GetParam().mode, GetParam().direction};
        workertest::Fill(left, order, "/L/", l);
        workertest::Fill(right, order, "/Right/", r);
        options.checkDateTimes = true;
        options.checkFileSizes = true;
    }

    engine::PairingKey Key() const {
        return engine::PairingKey(GetParam().mode,
                                  GetParam().direction == SortDirection::Descending);
    }

    workers::PairStream::Judge Judge() const {
        return [this](const FileEntry& a, const FileEntry& b) {
            return ops.CompareMetadata(a, b, options);
        };
    }

    // The walk over both whole sets on this thread, pair after pair.
    std::vector<Seen> WalkedInOne() {
        std::vector<Seen> seen;
        const auto judge = Judge();
        engine::WalkPairs(
            left.begin(), left.end(), 3, right.begin(), right.end(), 7, Key(), blank,
            [&](FileEntry& a, FileEntry& b) {
                const auto verdict = judge(a, b);
                seen.emplace_back(&a, &b, verdict.flags, verdict.readContents);
            },
            [] { return false; });
        return seen;
    }

    EntrySet left;
    EntrySet right;
    FileEntry blank;
    CKesDiskOps ops;
    engine::CompareOptions options;
};

// The walk on its own thread, in batches that a run of equal keys may straddle, hands over
// the pairs and verdicts of the walk in one; the caller's writes to the entries and to the
// blank entry (what placing the rows does) change nothing of it.
TEST_P(PairStreamTest, GivesThePairsOfTheWholeWalkInItsOrder) {
    const std::vector<Seen> expected = WalkedInOne();
    ASSERT_GT(expected.size(), 300u);
    for (bool ownThread : {true, false}) {
        for (std::size_t batch :
             {std::size_t{1}, std::size_t{7}, workers::PairStream::kBatchPairs}) {
            workers::PairStream stream(left, 3, right, 7, Key(), blank, Judge(), batch);
            std::vector<Seen> seen;
            const bool whole = stream.ForEach(
                [&](workers::JudgedPair& pair) {
                    seen.emplace_back(pair.left, pair.right, pair.verdict.flags,
                                      pair.verdict.readContents);
                    pair.left->flags = 0xffu;
                    pair.right->flags = 0xffu;
                    pair.left->partner = pair.right;
                },
                [] { return false; }, ownThread);
            EXPECT_TRUE(whole);
            EXPECT_EQ(seen, expected) << "own thread " << ownThread << ", batch " << batch;
        }
    }
}

// A stop between two pairs ends the walk there, and the walker with it.
TEST_P(PairStreamTest, AStopEndsTheWalkBeforeThePairItIsAskedAt) {
    const std::vector<Seen> expected = WalkedInOne();
    for (bool ownThread : {true, false}) {
        workers::PairStream stream(left, 3, right, 7, Key(), blank, Judge(), 16);
        std::vector<Seen> seen;
        const bool whole = stream.ForEach(
            [&](workers::JudgedPair& pair) {
                seen.emplace_back(pair.left, pair.right, pair.verdict.flags,
                                  pair.verdict.readContents);
            },
            [&seen] { return seen.size() == 100; }, ownThread);
        EXPECT_FALSE(whole);
        ASSERT_EQ(seen.size(), 100u);
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expected.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PairStreamTest,
                         testing::Values(StreamCase{SortMode::FullPath, SortDirection::Ascending},
                                         StreamCase{SortMode::FullPath, SortDirection::Descending},
                                         StreamCase{SortMode::FilesFirst, SortDirection::Ascending},
                                         StreamCase{SortMode::DateTime, SortDirection::Ascending},
                                         StreamCase{SortMode::FileSize,
                                                    SortDirection::Descending}));

} // namespace
