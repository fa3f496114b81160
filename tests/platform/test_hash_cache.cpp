#include "platform/FaultPlan.h"
#include "platform/HashCache.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace {

using kestrin::test::TempTree;
using platform::FileVersion;
using platform::HashBytes;
using platform::HashCache;

FileVersion Version(std::uint64_t inode, std::int64_t changed = 1000) {
    return FileVersion{7, inode, 100, 500, changed};
}

HashBytes Hash(std::uint8_t fill) {
    HashBytes hash;
    hash.fill(fill);
    return hash;
}

std::int64_t RowsIn(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM hashes", -1, &count, nullptr);
    const std::int64_t rows =
        sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

// A hash is found again only for the same device, inode, size and both times, also by a
// later run; a hit writes nothing, and nothing is made before the cache is first asked.
TEST(HashCache, FindsOnlyTheVersionItKept) {
    TempTree folder;
    const std::string path = folder.Path("cache/kestrin/hashes.sqlite");
    {
        HashCache cache(path, HashCache::kDefaultRowLimit, "kestrin");
        EXPECT_FALSE(folder.Exists("cache"));
        HashBytes found;
        EXPECT_FALSE(cache.Find(Version(1), found));
        cache.Keep(Version(1), Hash(0xAB));
    }
    HashCache cache(path, HashCache::kDefaultRowLimit, "kestrin");
    HashBytes found{};
    ASSERT_TRUE(cache.Find(Version(1), found));
    EXPECT_EQ(found, Hash(0xAB));
    const FileVersion changed[] = {
        {8, 1, 100, 500, 1000}, // another device
        {7, 2, 100, 500, 1000}, // another inode
        {7, 1, 101, 500, 1000}, // another size
        {7, 1, 100, 501, 1000}, // another modification time
        {7, 1, 100, 500, 1001}, // the same but for the change time
    };
    for (const FileVersion& version : changed) {
        EXPECT_FALSE(cache.Find(version, found));
    }
    cache.Flush();
    EXPECT_EQ(cache.counts().written, 0u);
    EXPECT_EQ(cache.counts().hits, 1u);
}

// The oldest rows written go first once the bound is reached; a file written again is young.
TEST(HashCache, KeepsNoMoreThanItsBound) {
    TempTree folder;
    const std::string path = folder.Path("hashes.sqlite");
    HashCache cache(path, 3, "kestrin");
    for (std::uint64_t inode = 1; inode <= 4; ++inode) {
        cache.Keep(Version(inode), Hash(static_cast<std::uint8_t>(inode)));
        cache.Flush();
    }
    cache.Keep(Version(2, 2000), Hash(0x22)); // file 2 changed: its row is replaced
    cache.Keep(Version(5), Hash(5));
    cache.Flush();
    EXPECT_EQ(RowsIn(path), 3);
    HashBytes found;
    for (const std::uint64_t gone : {1, 3}) {
        EXPECT_FALSE(cache.Find(Version(gone), found)) << gone;
    }
    EXPECT_TRUE(cache.Find(Version(4), found));
    EXPECT_TRUE(cache.Find(Version(5), found));
    EXPECT_TRUE(cache.Find(Version(2, 2000), found));
    EXPECT_EQ(found, Hash(0x22));
}

// A file that is no database is set aside with one line, the run goes on without a cache,
// and the next run makes a new one in its place.
TEST(HashCache, SetsADamagedFileAside) {
    TempTree folder;
    const std::string path =
        folder.File("hashes.sqlite", std::string(8192, 'x') + "not a database at all");
    testing::internal::CaptureStderr();
    {
        HashCache cache(path, HashCache::kDefaultRowLimit, "kestrin");
        HashBytes found;
        EXPECT_FALSE(cache.Find(Version(1), found));
        cache.Keep(Version(1), Hash(1));
        EXPECT_FALSE(cache.Find(Version(1), found));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("kestrin: the hash cache '" + path + "' is damaged"), std::string::npos)
        << said;
    EXPECT_TRUE(folder.Exists("hashes.sqlite.damaged"));
    testing::internal::CaptureStderr();
    {
        HashCache cache(path, HashCache::kDefaultRowLimit, "kestrin");
        cache.Keep(Version(1), Hash(1));
    }
    HashCache cache(path, HashCache::kDefaultRowLimit, "kestrin");
    HashBytes found;
    EXPECT_TRUE(cache.Find(Version(1), found));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A folder that cannot be made (a file stands in its place) is one line, and no cache.
TEST(HashCache, GoesOnWithoutACacheThatCannotBeMade) {
    TempTree folder;
    folder.File("kestrin", "a file, not a folder");
    testing::internal::CaptureStderr();
    HashCache cache(folder.Path("kestrin/hashes.sqlite"), 10, "kestrin");
    HashBytes found;
    EXPECT_FALSE(cache.Find(Version(1), found));
    cache.Keep(Version(1), Hash(1));
    EXPECT_FALSE(cache.Find(Version(1), found));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot be used"), std::string::npos) << said;
}

TEST(HashCache, LivesInTheCacheHome) {
    const std::string cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "/";
    setenv("XDG_CACHE_HOME", "/var/cache-test", 1);
    EXPECT_EQ(HashCache::DefaultPath(), "/var/cache-test/kestrin/hashes.sqlite");
    setenv("XDG_CACHE_HOME", "relative", 1); // not absolute: the default below HOME
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(HashCache::DefaultPath(), "/home/u/.cache/kestrin/hashes.sqlite");
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

// The reader that holds a folder answers as VersionOfPath does, file after file, whatever
// folder each lies in and whatever it is: the held folder is never taken for another's.
TEST(FileVersionReader, AnswersAsVersionOfPath) {
    TempTree tree;
    tree.File("a/x", "x");
    tree.File("a/y", "yy");
    tree.File("b/x", "other x");
    tree.Symlink("a/link", "x");
    tree.Dir("a/folder");
    const platform::FaultGuard faults;
    platform::ArmFaultOnPath(platform::FaultOp::Stat, tree.Path("b/x"), EIO);
    const struct {
        const char* relative;
        bool found;
    } reads[] = {
        {"a/x", true},     {"a/y", true},     {"b/x", false}, // the fault plan's Stat
        {"a/x", true},     {"a/link", true},  {"a/folder", false},
        {"a/none", false}, {"gone/x", false}, {"a/y", true},
    };
    platform::FileVersionReader reader;
    for (const auto& read : reads) {
        SCOPED_TRACE(read.relative);
        FileVersion byReader;
        FileVersion byPath;
        EXPECT_EQ(reader.Read(tree.Path(read.relative), byReader), read.found);
        EXPECT_EQ(platform::VersionOfPath(tree.Path(read.relative), byPath), read.found);
        if (read.found) {
            EXPECT_EQ(byReader.inode, byPath.inode);
            EXPECT_EQ(byReader.device, byPath.device);
            EXPECT_EQ(byReader.size, byPath.size);
            EXPECT_EQ(byReader.modifiedNs, byPath.modifiedNs);
            EXPECT_EQ(byReader.changedNs, byPath.changedNs);
        }
    }
}

} // namespace
