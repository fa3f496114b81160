// The pairing rule on its own: the order of the walk over both sets and the pairing of two
// runs of equal keys.
#include "engine/Pairing.h"
#include "workers/WorkersTestSupport.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::FileEntry;
using engine::PairingKey;
using engine::SortMode;
using workertest::EntryDescription;

// The root's length is also the offset at which a relative path begins, so it has to change
// together with the root string that Left passes on.
constexpr std::size_t kLeftRoot = 3;  // "/L/"
constexpr std::size_t kRightRoot = 6; // "/RRRR/": the roots need not be alike

// Puts the described path under the left root, so that relativePath(kLeftRoot) gives it back:
// "/L/a.txt" reads as "a.txt".
FileEntry Left(const EntryDescription& spec) {
    return workertest::MakeEntry("/L/", spec);
}
FileEntry Right(const EntryDescription& spec) {
    return workertest::MakeEntry("/RRRR/", spec);
}

// In a description the first number is the size and the second the time: {"b.txt", 10, 1} has size
// 10 and time 1. The DateTime cases keep the sizes equal.
struct KeyCase {
    const char* name;
    SortMode mode;
    bool descending;
    EntryDescription left;
    EntryDescription right;
    int expected; // the sign
};

// Compare promises a sign and no particular magnitude, so 5 and 1 both have to count as 1 here.
int Sign(int c) {
    return (c > 0) - (c < 0);
}

// A result of 0 puts two entries into one run of equal keys, not yet into one row: the file "x"
// and the folder " x" compare equal here, and PairRun below still keeps them apart.
TEST(PairingKey, RelativePathsWithoutCaseAndTheModesPrimaryKeyTurnedForDescending) {
    const KeyCase cases[] = {
        {"same path", SortMode::FullPath, false, {"a/b.txt"}, {"a/b.txt"}, 0},
        {"case does not count", SortMode::FullPath, false, {"A/B.txt"}, {"a/b.TXT"}, 0},
        {"path order", SortMode::FullPath, false, {"a.txt"}, {"b.txt"}, -1},
        {"descending turns it", SortMode::FullPath, true, {"a.txt"}, {"b.txt"}, 1},
        {"time first", SortMode::DateTime, false, {"b.txt", 10, 1}, {"a.txt", 10, 2}, -1},
        {"same time, path", SortMode::DateTime, false, {"b.txt", 10, 1}, {"a.txt", 10, 1}, 1},
        {"size first", SortMode::FileSize, false, {"b.txt", 20}, {"a.txt", 10}, 1},
        {"size, descending", SortMode::FileSize, true, {"b.txt", 20}, {"a.txt", 10}, -1},
        {"files before folders", SortMode::FilesFirst, false, {"d/"}, {"z.txt"}, 1},
        {"file and blank-named folder share a key", SortMode::FilesFirst, false, {"x"}, {" x/"}, 0},
    };
    for (const KeyCase& c : cases) {
        const PairingKey key(c.mode, c.descending);
        EXPECT_EQ(Sign(key.Compare(Left(c.left), kLeftRoot, Right(c.right), kRightRoot)),
                  c.expected)
            << c.name;
    }
}

struct RunCase {
    const char* name;
    std::vector<std::string> lefts;
    std::vector<std::string> rights;
    std::vector<std::string> expected; // "left|right", an empty side for a one-sided row
};

// Taking the rights in order would give "Read.me" the partner "read.me" and rob the byte-equal
// left of it. The twin is therefore set aside first, "Read.me" gets "READ.ME", and the rows still
// come out in the order of the lefts, with unpaired rights last.
TEST(PairRun, ByteEqualPathsFirstThenWithoutCaseAndTheRestOneSided) {
    const RunCase cases[] = {
        {"one pair", {"a.txt"}, {"A.TXT"}, {"a.txt|A.TXT"}},
        {"byte-equal twin found past the first",
         {"Read.me", "read.me"},
         {"read.me", "READ.ME"},
         {"Read.me|READ.ME", "read.me|read.me"}},
        {"no twin: case-blind in order", {"X", "x"}, {"x"}, {"X|", "x|x"}},
        {"more on the right", {"a"}, {"A", "a"}, {"a|a", "|A"}},
        {"file and blank-named folder never pair", {"x"}, {" x/"}, {"x|", "| x"}},
        {"one side empty", {}, {"b", "B"}, {"|b", "|B"}},
    };
    for (const RunCase& c : cases) {
        // The run holds pointers to the entries. A vector would move its elements as it grows and
        // leave those pointers dangling; emplace_back on a deque does not.
        std::deque<FileEntry> entries; // stable addresses
        std::vector<FileEntry*> lefts;
        std::vector<FileEntry*> rights;
        for (const std::string& rel : c.lefts) {
            lefts.push_back(&entries.emplace_back(Left({rel})));
        }
        for (const std::string& rel : c.rights) {
            rights.push_back(&entries.emplace_back(Right({rel})));
        }
        std::vector<std::string> rows;
        for (const engine::RunPair& pair : engine::PairRun(lefts, kLeftRoot, rights, kRightRoot)) {
            ASSERT_TRUE(pair.left != nullptr || pair.right != nullptr) << c.name;
            rows.push_back((pair.left ? pair.left->relativePath(kLeftRoot) : "") + "|" +
                           (pair.right ? pair.right->relativePath(kRightRoot) : ""));
        }
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

} // namespace
