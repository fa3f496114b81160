#include "engine/ContentsComparison.h"
#include "engine/Sha256.h"
#include "platform/FaultPlan.h"
#include "platform/HashCache.h"
#include "support/TempTree.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using engine::ContentsOutcome;
using engine::ContentsPair;
using kestrin::test::TempTree;
using platform::FaultOp;

// Longer than the cache waits for a change time to settle before it keeps a file's hash.
void LetTheChangeTimesSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
}

struct Hashing {
    Hashing() : cache(folder.Path("cache/hashes.sqlite"), 1000, "kestrin") {}

    ContentsOutcome Hash(const std::string& path) {
        ContentsPair pair = ContentsPair::HashOf(path, 0);
        pair.cache = &cache;
        return engine::HashFile(pair, nullptr);
    }

    TempTree folder;
    platform::HashCache cache;
};

// Every way of reading a file fails on the files' paths once their hashes are kept: the
// second pass finds them all the same, so it read none of them.
TEST(HashCacheReads, ASecondPassReadsNoFile) {
    Hashing hashing;
    const std::string files[] = {hashing.folder.File("a.txt", "alpha"),
                                 hashing.folder.File("sub/b.bin", std::string(300000, 'b'))};
    LetTheChangeTimesSettle();
    for (const std::string& file : files) {
        ASSERT_TRUE(hashing.Hash(file).hash.has_value());
    }
    hashing.cache.Flush();
    EXPECT_EQ(hashing.cache.counts().written, 2u);

    const platform::FaultGuard faults;
    for (const std::string& file : files) {
        platform::ArmFaultOnPath(FaultOp::Read, file, EIO);
    }
    ContentsPair uncached = ContentsPair::HashOf(files[0], 0);
    EXPECT_FALSE(engine::HashFile(uncached, nullptr).hash.has_value()) << "the plan bites";
    const ContentsOutcome a = hashing.Hash(files[0]);
    const ContentsOutcome b = hashing.Hash(files[1]);
    ASSERT_TRUE(a.hash && b.hash);
    EXPECT_EQ(*a.hash, engine::Sha256::Of("alpha"));
    EXPECT_EQ(*b.hash, engine::Sha256::Of(std::string(300000, 'b')));
    EXPECT_TRUE(a.notices.empty());
    EXPECT_EQ(hashing.cache.counts().hits, 2u);
}

// A file written in place with its size and modification time put back has a new change
// time, which no program can set: it is read again, and its new hash kept.
TEST(HashCacheReads, AFileChangedWithItsTimeKeptIsReadAgain) {
    Hashing hashing;
    const std::string file = hashing.folder.File("c.txt", "hello");
    LetTheChangeTimesSettle();
    ASSERT_TRUE(hashing.Hash(file).hash.has_value());
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "jello";
    hashing.folder.SetTimes("c.txt", before.st_atim, before.st_mtim);
    LetTheChangeTimesSettle();

    {
        const platform::FaultGuard faults;
        platform::ArmFaultOnPath(FaultOp::Read, file, EIO);
        EXPECT_FALSE(hashing.Hash(file).hash.has_value()) << "the cache answered for it";
    }
    const ContentsOutcome again = hashing.Hash(file);
    ASSERT_TRUE(again.hash.has_value());
    EXPECT_EQ(*again.hash, engine::Sha256::Of("jello"));
}

// A file changed a moment ago may change again within the same tick of the file times'
// clock: its hash is not kept.
TEST(HashCacheReads, AFileJustChangedIsNotKept) {
    Hashing hashing;
    const std::string file = hashing.folder.File("new.txt", "fresh");
    ASSERT_TRUE(hashing.Hash(file).hash.has_value());
    hashing.cache.Flush();
    EXPECT_EQ(hashing.cache.counts().written, 0u);
}

} // namespace
