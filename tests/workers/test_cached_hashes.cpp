// A live tree filled against a snapshot side with content hashes, twice with one hash cache:
// the hashes the cache holds are looked up before the rows are built, and give the rows of
// reading every file.

#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/ContentsComparison.h"
#include "engine/PairSink.h"
#include "engine/Sha256.h"
#include "platform/FaultPlan.h"
#include "platform/HashCache.h"
#include "support/TempTree.h"
#include "workers/AppContext.h"
#include "workers/CachedHashes.h"
#include "workers/ListBuilder.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using engine::FileEntry;
using kestrin::test::TempTree;

// The flags of each pair by the left file's relative path, and every notice.
class FlagSink : public engine::PairSink {
public:
    explicit FlagSink(std::size_t leftRoot) : leftRoot_(leftRoot) {}
    void TakePairs(std::vector<engine::RowPair> pairs) override {
        for (const engine::RowPair& pair : pairs) {
            const FileEntry left = pair.left.ToRow().entry;
            if (!left.isBlank() && !left.isDirectory()) {
                flags[left.relativePath(leftRoot_)] = pair.flags;
            }
        }
    }
    void TakeNotice(const engine::PairNotice& notice) override { notices.push_back(notice); }

    std::map<std::string, std::uint32_t> flags;
    std::vector<engine::PairNotice> notices;

private:
    std::size_t leftRoot_;
};

class CachedHashesFill : public ::testing::TestWithParam<bool> {
protected:
    CachedHashesFill() : cache(tree.Path("cache/hashes.sqlite"), 1000, "kestrin") {
        for (const auto& [relative, content] : kFiles) {
            tree.File("L/" + relative, content);
        }
        h.app.LeftDir = tree.Path("L") + "/";
        h.app.LeftRootLength = static_cast<int>(h.app.LeftDir.size());
        h.app.IncludeSubdirs = 1;
        h.app.CheckByteByByte = 1;
        h.app.CheckDateTimes = 0; // the snapshot's entries are made without times
        h.app.DetectMoves = GetParam() ? 1 : 0;
        h.app.HashCache = &cache;
    }

    // The snapshot of the tree as it was first written, but for c.txt's hash, which is of
    // other bytes; loaded from no file, below a root where none of its files lies.
    void SnapshotRight() {
        const std::string root = tree.Path("snapshot-root") + "/";
        auto entries = std::make_unique<engine::EntrySet>();
        entries->Clear(workers::SortOrderOf(h.app));
        for (const auto& [relative, content] : kFiles) {
            const std::string path = root + relative;
            const engine::ContentHash hash =
                engine::Sha256::Of(relative == "c.txt" ? "other" : content);
            entries->Insert(FileEntry(path, FileEntry::NameOffsetOf(path), content.size(),
                                      platform::attr::Archive, 0, &hash));
        }
        h.app.RightEntries = std::move(entries);
        h.app.RightSnapshotFile = tree.Path("right.kst");
        h.app.RightRootLength = static_cast<int>(root.size());
    }

    FlagSink Fill() {
        h.app.LeftEntries = std::make_unique<engine::EntrySet>();
        h.app.LeftEntries->Clear(workers::SortOrderOf(h.app));
        engine::SideCounters counters;
        const engine::ScanOptions options = workers::MakeScanOptions(h.app);
        engine::SideScan scan{options, operation.context, *h.app.LeftEntries, counters};
        EXPECT_EQ(CKesDiskOps().ScanDirectory(scan, h.app.LeftDir, 0x31, true, 0),
                  engine::ScanResult::Continue);
        SnapshotRight();
        FlagSink sink(static_cast<std::size_t>(h.app.LeftRootLength));
        workers::FillLists(h.app, nullptr, 3, sink);
        return sink;
    }

    const std::map<std::string, std::string> kFiles{
        {"a.txt", "alpha"}, {"c.txt", "gamma"}, {"d.txt", "delta"}, {"sub/b.txt", "beta"}};
    TempTree tree;
    platform::HashCache cache;
    workertest::Harness h;
    enginetest::Operation operation;
};

// The second fill opens none of the files the cache knows (every open of them fails), and a
// file written in place since, its size and time kept, is read again: its change time is new.
TEST_P(CachedHashesFill, AWarmFillReadsOnlyWhatChangedAndGivesTheSameRows) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2200)); // the cache keeps settled files
    const FlagSink cold = Fill();
    const std::map<std::string, std::uint32_t> expected{
        {"a.txt", 0u}, {"c.txt", engine::CmpBytes}, {"d.txt", 0u}, {"sub/b.txt", 0u}};
    EXPECT_EQ(cold.flags, expected);
    EXPECT_TRUE(cold.notices.empty());
    EXPECT_EQ(cache.counts().written, 4u);

    struct stat before {};
    ASSERT_EQ(::stat(tree.Path("L/d.txt").c_str(), &before), 0);
    tree.File("L/d.txt", "DELTA");
    tree.SetTimes("L/d.txt", before.st_atim, before.st_mtim);
    const platform::FaultGuard faults;
    for (const char* unchanged : {"L/a.txt", "L/c.txt", "L/sub/b.txt"}) {
        platform::ArmFaultOnPath(platform::FaultOp::Open, tree.Path(unchanged), EACCES);
    }
    const std::uint64_t hitsBefore = cache.counts().hits;
    const FlagSink warm = Fill();
    EXPECT_TRUE(warm.notices.empty()) << "no file the cache knows was opened";
    std::map<std::string, std::uint32_t> changed = expected;
    changed["d.txt"] = engine::CmpBytes;
    EXPECT_EQ(warm.flags, changed);
    EXPECT_EQ(cache.counts().hits - hitsBefore, 3u);
    EXPECT_EQ(h.app.PairsNotComparedByContent.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutMoves, CachedHashesFill, ::testing::Bool());

// Enough files that several threads share the lookups, each folder's files split between
// them: every file is found once, and its row is the one a reader's hash gives.
TEST(CachedHashesLookUp, ManyFilesOverSeveralThreadsAreEachFoundOnce) {
    TempTree tree;
    platform::HashCache cache(tree.Path("cache/hashes.sqlite"), 100000, "kestrin");
    constexpr int kFiles = 4500;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        // Appended piece by piece: GCC 12 at -O3 takes a chain of + for an overlapping copy.
        std::string relative = "d";
        relative += std::to_string(i % 150);
        relative += "/f";
        relative += std::to_string(i);
        paths.push_back(tree.File(relative, std::to_string(i)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2200)); // the cache keeps settled files
    std::vector<FileEntry> entries;
    for (const std::string& path : paths) {
        ASSERT_TRUE(engine::HashFile(
                        [&] {
                            engine::ContentsPair pair = engine::ContentsPair::HashOf(path, 0);
                            pair.cache = &cache;
                            return pair;
                        }(),
                        nullptr)
                        .hash.has_value());
        entries.emplace_back(path, FileEntry::NameOffsetOf(path), 1, platform::attr::Archive, 0);
    }
    cache.Flush();
    const std::uint64_t hitsBefore = cache.counts().hits;

    std::vector<const FileEntry*> files;
    for (const FileEntry& entry : entries) {
        files.push_back(&entry);
    }
    workers::CachedHashes cached;
    cached.LookUp(files, cache, 4, [] { return false; });
    EXPECT_EQ(cache.counts().hits - hitsBefore, static_cast<std::uint64_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        const engine::ContentHash* hash = cached.Find(entries[static_cast<std::size_t>(i)]);
        ASSERT_NE(hash, nullptr) << paths[static_cast<std::size_t>(i)];
        EXPECT_EQ(*hash, engine::Sha256::Of(std::to_string(i)));
    }
    EXPECT_EQ(cached.Find(entries.front()), nullptr) << "asked again, out of order";
}

} // namespace
