// The pairing walk shared out over ranges against the walk over the whole: the same pairs in
// the same order, whatever the order, the size of the ranges and the number of threads.
#include "engine/ChunkedPairing.h"
#include "engine/EntrySet.h"
#include "engine/Pairing.h"
#include "workers/WorkersTestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using engine::FileEntry;
using engine::PairingKey;
using engine::PairRange;
using engine::SortDirection;
using engine::SortMode;

constexpr std::size_t kLeftRoot = 3;  // "/L/"
constexpr std::size_t kRightRoot = 6; // "/RRRR/"

// One side's entries in the set's order. Names meet at the edges of the pairing: twins in case
// (runs of equal keys on one side), a file "x" beside a folder " x", few sizes and times (runs
// in the orders by them), and a share that only one side holds.
std::vector<FileEntry> GeneratedSide(std::mt19937& random, const std::string& root,
                                     engine::SortOrder order) {
    static const char* const names[] = {"a", "A", "x", " x", "b.txt", "B.TXT", "caf\xc3\xa9", "z"};
    std::vector<workertest::EntryDescription> specs;
    for (const char* top : names) {
        if (random() % 4 == 0) {
            continue;
        }
        const bool folder = random() % 2 == 0;
        specs.push_back({std::string(top) + (folder ? "/" : ""), random() % 3, random() % 3});
        for (const char* name : names) {
            if (folder && random() % 3 != 0) {
                specs.push_back({std::string(top) + "/" + name, random() % 3, random() % 3});
            }
        }
    }
    engine::EntrySet set;
    workertest::Fill(set, order, root, specs);
    return {set.begin(), set.end()};
}

using Row = std::pair<const FileEntry*, const FileEntry*>;

std::vector<Row> Walked(std::span<FileEntry> left, std::span<FileEntry> right,
                        const PairRange& range, const PairingKey& key, FileEntry& blank) {
    std::vector<Row> rows;
    const auto at = [](std::span<FileEntry> side, std::size_t i) {
        return side.begin() + static_cast<std::ptrdiff_t>(i);
    };
    engine::WalkPairs(
        at(left, range.leftBegin), at(left, range.leftEnd), kLeftRoot, at(right, range.rightBegin),
        at(right, range.rightEnd), kRightRoot, key, blank,
        [&rows](FileEntry& l, FileEntry& r) { rows.emplace_back(&l, &r); }, [] { return false; });
    return rows;
}

class ChunkedPairing : public testing::TestWithParam<std::tuple<SortMode, SortDirection>> {};

TEST_P(ChunkedPairing, RangesGiveTheWholeWalksPairsInItsOrder) {
    const auto [mode, direction] = GetParam();
    const PairingKey key(mode, direction == SortDirection::Descending);
    FileEntry blank;
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        std::vector<FileEntry> left = GeneratedSide(random, "/L/", {mode, direction});
        std::vector<FileEntry> right = GeneratedSide(random, "/RRRR/", {mode, direction});
        // One side much smaller: the cuts follow the larger one.
        if (seed == 5) {
            left.resize(3);
        }
        const std::vector<Row> whole =
            Walked(left, right, {0, left.size(), 0, right.size()}, key, blank);
        for (const std::size_t piece : {1u, 2u, 5u, 1000u}) {
            const std::vector<PairRange> ranges =
                engine::SplitForPairing(left, kLeftRoot, right, kRightRoot, key, piece);
            ASSERT_FALSE(ranges.empty());
            EXPECT_EQ(ranges.back().leftEnd, left.size());
            EXPECT_EQ(ranges.back().rightEnd, right.size());
            if (piece == 1000) {
                EXPECT_EQ(ranges.size(), 1u);
            }
            std::vector<Row> pieced;
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                if (i > 0) {
                    EXPECT_EQ(ranges[i].leftBegin, ranges[i - 1].leftEnd);
                    EXPECT_EQ(ranges[i].rightBegin, ranges[i - 1].rightEnd);
                }
                const std::vector<Row> rows = Walked(left, right, ranges[i], key, blank);
                pieced.insert(pieced.end(), rows.begin(), rows.end());
            }
            EXPECT_EQ(pieced, whole) << "seed " << seed << ", piece " << piece;

            // The same ranges walked on threads, taken in order.
            std::vector<Row> threaded;
            const bool ended = engine::PairInOrder<std::vector<Row>>(
                ranges.size(), 4, 2,
                [&](std::size_t i) { return Walked(left, right, ranges[i], key, blank); },
                [&](std::size_t, std::vector<Row>& rows) {
                    threaded.insert(threaded.end(), rows.begin(), rows.end());
                    return true;
                });
            EXPECT_TRUE(ended);
            EXPECT_EQ(threaded, whole) << "seed " << seed << ", piece " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, ChunkedPairing,
                         testing::Combine(testing::Values(SortMode::FullPath, SortMode::FilesFirst,
                                                          SortMode::DateTime, SortMode::FileSize),
                                          testing::Values(SortDirection::Ascending,
                                                          SortDirection::Descending)));

TEST(PairInOrder, TakeEndingItStopsTheRestAndWaitsForTheThreads) {
    std::atomic<int> walked{0};
    std::vector<std::size_t> taken;
    const bool ended = engine::PairInOrder<std::size_t>(
        1000, 4, 3,
        [&walked](std::size_t i) {
            ++walked;
            return i;
        },
        [&taken](std::size_t i, std::size_t& result) {
            EXPECT_EQ(result, i);
            taken.push_back(i);
            return i < 9;
        });
    EXPECT_FALSE(ended);
    EXPECT_EQ(taken.size(), 10u);
    // No range further ahead of the last taken than the limit was begun.
    EXPECT_LE(walked.load(), 10 + 3);
}

} // namespace
