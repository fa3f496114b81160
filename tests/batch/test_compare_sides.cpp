/*
 * Writes small files to a temporary tree and tries each as one side of a compare. The helper
 * resolves the path first and fills an entry set only if that succeeds; a refusal at either step
 * comes back as not accepted. The test holds the result against a table of file contents.
 */
#include "batch/CompareSides.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

namespace {

using kestrin::test::TempTree;

struct Filled {
    bool accepted = false;
    std::string error;
    compare::FilledSide side;
    std::size_t entries = 0;
};

Filled FillFromFile(const std::string& path) {
    Filled filled;
    compare::SideSource source;
    if (!compare::ResolveSide(path, source, filled.error)) {
        return filled;
    }
    const CKesDiskOps diskOps;
    const engine::ScanOptions options;
    platform::Event cancel(true);
    std::atomic<long> processed{0};
    int cancelRequested = 0;
    engine::OperationContext operation{cancel, processed, cancelRequested};
    engine::EntrySet set;
    set.Clear(engine::SortOrder{});
    engine::SideCounters counters;
    filled.accepted = compare::FillSide(source, {diskOps, options, operation}, set, counters,
                                        filled.side, filled.error);
    filled.entries = set.size();
    return filled;
}

// A file operand is a snapshot when its directory line, after the comment and blank lines
// that the reader passes over, is a quoted path.
TEST(CompareSides, TakesAFileForASnapshotByItsDirectoryLine) {
    // The 6 is the length of "/data/" and the 3 the file's size. The refused text file carries
    // this same line, so only its unquoted directory line sets it apart.
    const std::string entry = "\"/data/a.txt\",6,3,2024/01/02,03:04:05,32,0,N\r\n";
    const struct {
        const char* name;
        std::string content;
        bool snapshot;
    } cases[] = {
        {"written by Kestrin", "* KESTRIN took snapshot\r\n\r\n\"/data/\"\r\n" + entry, true},
        {"a bare line end first", "\n\"/data/\"\n" + entry, true},
        {"blank lines first", "\r\n\n* comment\n \n\"/data/\"\n" + entry, true},
        {"a plain text file", "/data/\n" + entry, false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        TempTree tree;
        const Filled filled = FillFromFile(tree.File("side.kst", c.content));
        EXPECT_EQ(filled.accepted, c.snapshot) << c.name << ": " << filled.error;
        if (c.snapshot) {
            // The root is the path inside the file, not the place where the file lies.
            EXPECT_EQ(filled.side.root, "/data/") << c.name;
            EXPECT_EQ(filled.entries, 1u) << c.name;
        }
    }
}

} // namespace
