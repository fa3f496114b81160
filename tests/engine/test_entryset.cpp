#include "engine/CaseFold.h"
#include "engine/CompareFlags.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "platform/Types.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::EntrySet;
using engine::FileEntry;
using engine::SortDirection;
using engine::SortMode;
using engine::SortOrder;

constexpr std::uint64_t GiB = 1ull << 30;

FileEntry File(const std::string& path, std::uint64_t size, platform::FileTime time) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), size, platform::attr::Archive, time);
}

FileEntry Directory(const std::string& path, platform::FileTime time) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), 0, platform::attr::Directory, time);
}

// One side's tree under "/r/": case-only twins, equal times and sizes that only the path can
// order, a size above 4 GiB whose low 32 bits would tie it with the twins, and a time whose
// low 32 bits are 0.
std::vector<FileEntry> Fixture() {
    // The entries arrive in an order that matches none of the expected ones, so a set that merely
    // kept arrival order would fail.
    return {
        Directory("/r/A", 5),
        File("/r/A/z.txt", 10, 3),
        Directory("/r/A/b", 5),
        File("/r/A/b/c.txt", 10, 1),
        File("/r/a.txt", 1, 3),
        File("/r/A.txt", 1, 3),
        File("/r/0.bin", 4 * GiB + 1, 1ull << 32),
    };
}

// Cutting at 3 is right only for entries below "/r/". The result holds strings of its own, so it
// stays valid when the set is refilled.
std::vector<std::string> Walk(const EntrySet& set) {
    std::vector<std::string> paths;
    for (const FileEntry& entry : set) {
        paths.emplace_back(entry.relativePath(3));
    }
    return paths;
}

// Returns the set it was given, so that a refill and a walk fit in one expression. An entry of the
// fixture that is refused as a duplicate fails the calling test.
EntrySet& Filled(EntrySet& set, SortOrder order) {
    set.Clear(order);
    for (const FileEntry& entry : Fixture()) {
        EXPECT_TRUE(set.Insert(entry)) << entry.path();
    }
    return set;
}

struct OrderCase {
    const char* label;
    // Held as a number and cast in the test, so the table can also carry 4711, for which the path
    // order is expected.
    int mode;
    std::vector<std::string> ascending;
};

class EntrySetOrder : public testing::TestWithParam<OrderCase> {};

// The second fill reuses the set, so Clear must switch the direction of a set that already held
// entries. Descending is the exact reverse, ties included: entries of equal size or time are
// turned round as well.
TEST_P(EntrySetOrder, AscendingAndExactlyReversedDescending) {
    const OrderCase& c = GetParam();
    const auto mode = static_cast<SortMode>(c.mode);
    EntrySet set;
    EXPECT_EQ(Walk(Filled(set, {mode, SortDirection::Ascending})), c.ascending);

    const std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(Walk(Filled(set, {mode, SortDirection::Descending})), descending);
    EXPECT_EQ(set.size(), c.ascending.size());
}

// Entries that come in order are kept as they come; a duplicate of one inside is refused
// there, and an entry out of order takes its place among them: the same set as any order of
// inserting gives, walked either way.
TEST_P(EntrySetOrder, InOrderThenOneOutOfOrder) {
    const OrderCase& c = GetParam();
    const auto mode = static_cast<SortMode>(c.mode);
    EntrySet full;
    Filled(full, {mode, SortDirection::Ascending});
    std::vector<FileEntry> inOrder(full.begin(), full.end());
    const FileEntry late = inOrder[3];
    inOrder.erase(inOrder.begin() + 3);

    EntrySet set;
    set.Clear({mode, SortDirection::Ascending});
    for (const FileEntry& entry : inOrder) {
        EXPECT_TRUE(set.Insert(entry));
    }
    EXPECT_FALSE(set.Insert(inOrder[1]));
    std::vector<std::string> backwards;
    for (auto it = set.end(); it != set.begin();) {
        backwards.push_back((--it)->relativePath(3));
    }
    std::vector<std::string> expected = Walk(set);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backwards, expected);

    EXPECT_TRUE(set.Insert(late));
    EXPECT_FALSE(set.Insert(inOrder[1]));
    EXPECT_EQ(Walk(set), c.ascending);
    EXPECT_EQ(set.size(), c.ascending.size());
}

// By full path a prefix comes first and '.' sorts before '/', hence "A", "A.txt", "a.txt", "A/b".
// Files-first lists the files of a directory before its subdirectories, so "A/z.txt" precedes
// "A/b". By time the keys run 1, 3, 3, 3, 5, 5, 2^32, and by size 0, 0, 1, 1, 10, 10, 4 GiB + 1,
// with the path deciding between equals.
const OrderCase OrderCases[] = {
    {"FullPath", 8288, {"0.bin", "A", "A.txt", "a.txt", "A/b", "A/b/c.txt", "A/z.txt"}},
    {"FilesFirst", 8289, {"0.bin", "A.txt", "a.txt", "A", "A/z.txt", "A/b", "A/b/c.txt"}},
    {"DateTime", 8290, {"A/b/c.txt", "A.txt", "a.txt", "A/z.txt", "A", "A/b", "0.bin"}},
    {"FileSize", 8291, {"A", "A/b", "A.txt", "a.txt", "A/b/c.txt", "A/z.txt", "0.bin"}},
    {"OtherModeByPath", 4711, {"0.bin", "A", "A.txt", "a.txt", "A/b", "A/b/c.txt", "A/z.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Modes, EntrySetOrder, testing::ValuesIn(OrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             // GoogleTest makes this part of the test's name, so labels must be
                             // unique and free of spaces and punctuation.
                             return std::string(info.param.label);
                         });

TEST(EntrySet, ByteEqualDuplicateIsRejectedAndFirstKept) {
    EntrySet set;
    for (SortMode mode : {SortMode::FullPath, SortMode::FilesFirst}) {
        Filled(set, {mode, SortDirection::Descending});
        // The refused entry has size 99, so finding size 1 below shows that the stored one was not
        // overwritten. "/r/A.txt" is in the set too, which makes equality a matter of exact bytes
        // and not of folded case.
        EXPECT_FALSE(set.Insert(File("/r/a.txt", 99, 99)));
        EXPECT_EQ(set.size(), Fixture().size());
        for (const FileEntry& entry : set) {
            if (entry.path() == "/r/a.txt") {
                EXPECT_EQ(entry.size, 1u);
            }
        }
    }
    // Under the time order the same path at another time is another element.
    Filled(set, {SortMode::DateTime, SortDirection::Ascending});
    // The fixture holds this path at time 3, so time 4 is new. The second insert repeats both time
    // and path and is refused.
    EXPECT_TRUE(set.Insert(File("/r/a.txt", 1, 4)));
    EXPECT_FALSE(set.Insert(File("/r/a.txt", 1, 4)));
}

TEST(EntrySet, InsertStoresFieldsButNotRowState) {
    EntrySet set;
    FileEntry other;
    FileEntry big = File("/r/big.iso", 5 * GiB, 7);
    // The partner and flags are set before the insert to show that they are dropped on the way in,
    // while size, time and attributes are kept.
    big.partner = &other;
    big.flags = engine::CmpNewer;
    ASSERT_TRUE(set.Insert(big));

    FileEntry& stored = *set.begin();
    EXPECT_EQ(stored.size, 5 * GiB);
    EXPECT_EQ(stored.time, 7u);
    EXPECT_EQ(stored.attributes, platform::attr::Archive);
    EXPECT_EQ(stored.partner, nullptr);
    EXPECT_EQ(stored.flags, 0u);
    // Row state is what list building writes through the walk.
    stored.flags = engine::CmpUnique;
    EXPECT_EQ(set.begin()->flags, engine::CmpUnique);
}

TEST(EntrySet, CopiesShareTheTextAndOutliveTheSet) {
    EntrySet set;
    Filled(set, {SortMode::FilesFirst, SortDirection::Ascending});
    std::vector<FileEntry> rows(set.begin(), set.end());
    ASSERT_TRUE(rows.front().sharesTextWith(*set.begin()));

    // Emptying the set removes the elements the rows were copied from. The rows must still read
    // whole, so the shared text has to last as long as one holder is left.
    set.Clear({SortMode::FullPath, SortDirection::Ascending});
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(rows.front().path(), "/r/0.bin");
    EXPECT_EQ(rows.back().path(), "/r/A/b/c.txt");
    EXPECT_EQ(rows.back().name(), "c.txt");

    // The emptied set takes the new order.
    for (const FileEntry& row : rows) {
        set.Insert(row);
    }
    EXPECT_EQ(Walk(set).front(), "0.bin");
    // The second place tells the two orders apart: by full path it is "A", by files-first it would
    // be "A.txt".
    EXPECT_EQ(Walk(set)[1], "A");
}

TEST(FileEntry, BlankByDefaultAndAfterClear) {
    FileEntry blank;
    EXPECT_TRUE(blank.isBlank());
    EXPECT_EQ(blank.path(), "");
    EXPECT_EQ(blank.name(), "");
    EXPECT_EQ(blank.nameOffset(), 0);

    FileEntry entry = File("/r/x", 3, 4);
    entry.flags = engine::CmpUnique;
    entry.clear();
    EXPECT_TRUE(entry.isBlank());
    EXPECT_EQ(entry.size + entry.time + entry.flags + entry.attributes, 0u);
}

TEST(FileEntry, TextOutlivesTheThreadThatMadeIt) {
    // Texts come from per-thread chunks: entries made by a scan thread are read and freed by
    // others after that thread has ended.
    std::vector<FileEntry> made;
    std::thread scan([&made] {
        for (int i = 0; i < 20000; ++i) {
            made.push_back(File("/r/Dir/file" + std::to_string(i), 0, 0));
        }
    });
    // The vector has no lock, so it may be read here only after the join.
    scan.join();
    EXPECT_EQ(made[12345].name(), "file12345");
    EXPECT_EQ(made[12345].foldedKey(), "/r/dir/file12345");
    // Destroys 10000 entries on this thread, although their texts were made on another, and must
    // leave the remaining ones readable.
    made.erase(made.begin(), made.begin() + 10000);
    EXPECT_EQ(made.front().path(), "/r/Dir/file10000");
}

// The folder, the hash mark and the permission bits share one word of the name's header, and
// a text too long for a chunk is allocated alone: every combination reads back as made, and
// copies made and dropped across threads free each block the way it was allocated.
TEST(FileEntry, HeaderKeepsFolderHashAndPermissionsTogether) {
    engine::ContentHash hash;
    for (std::size_t i = 0; i < hash.bytes.size(); ++i) {
        hash.bytes[i] = static_cast<std::uint8_t>(0xFF - i);
    }
    // Capitals fold, so that each of these, beside its folded copy, is too long for a chunk.
    std::string longFolder(1, '/');
    longFolder.append(8200, 'D').append(1, '/');
    const std::string longName(8200, 'N');
    struct Case {
        std::string folder;
        std::string name;
    };
    const Case cases[] = {
        {"/r/Dir/", "file.txt"}, // folded folder, plain name
        {"/r/dir/", "Ünï.TXT"},  // plain folder, folded name
        {"", "top"},             // no folder
        {longFolder, "x"},       // the folder alone, the name in a chunk
        {"/r/", longName},       // the name alone
    };
    const std::uint16_t permissionCases[] = {0, 07777, 0644, FileEntry::NoPermissions};
    std::vector<FileEntry> made;
    std::thread maker([&] {
        for (const Case& c : cases) {
            for (const std::uint16_t permissions : permissionCases) {
                for (const bool hashed : {false, true}) {
                    const std::string path = c.folder + c.name;
                    made.emplace_back(path, static_cast<std::uint16_t>(c.folder.size()), 1,
                                      platform::attr::Archive, 2, hashed ? &hash : nullptr,
                                      permissions);
                }
            }
        }
    });
    maker.join();
    std::vector<FileEntry> copies(made.begin(), made.end());
    made.clear(); // the copies keep the blocks
    std::size_t at = 0;
    for (const Case& c : cases) {
        for (const std::uint16_t permissions : permissionCases) {
            for (const bool hashed : {false, true}) {
                const FileEntry& entry = copies[at++];
                std::string trace = c.name.substr(0, 10);
                trace += ' ';
                trace += std::to_string(permissions);
                trace += hashed ? " hashed" : "";
                SCOPED_TRACE(trace);
                EXPECT_EQ(entry.directoryPart(), c.folder);
                EXPECT_EQ(entry.name(), c.name);
                EXPECT_EQ(entry.permissions(), permissions);
                ASSERT_EQ(entry.hash() != nullptr, hashed);
                if (hashed) {
                    EXPECT_EQ(*entry.hash(), hash);
                }
                std::string folded;
                engine::AppendFoldedKey(c.folder + c.name, folded);
                EXPECT_EQ(entry.foldedKey(), folded);
            }
        }
    }
}

std::string SlabTestPath(int thread, int i) {
    std::string path("/r/T");
    path += std::to_string(thread);
    path += "/d";
    path += std::to_string(i / 100);
    path += "/file-";
    path += std::to_string(i);
    return path;
}

// Chunks are cut from slabs of several: entries of more than a slab, made on two threads and
// freed in an order of their own on a third, keep their texts until each one goes.
TEST(FileEntry, TextsAcrossSlabsFreedInAnyOrder) {
    // Names of 32 bytes with their headers: each thread fills more than one slab of 4 MiB.
    constexpr int PerThread = 160000;
    std::vector<FileEntry> made[2];
    std::thread makers[2];
    for (int t = 0; t < 2; ++t) {
        makers[t] = std::thread([&made, t] {
            for (int i = 0; i < PerThread; ++i) {
                made[t].push_back(File(SlabTestPath(t, i), 0, 0));
            }
        });
    }
    for (std::thread& maker : makers) {
        maker.join();
    }
    std::thread freer([&made] {
        // Every other entry first, then the rest from the end: chunks and slabs die out of
        // the order they were made in.
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < PerThread; i += 2) {
                made[t][static_cast<std::size_t>(i)].clear();
            }
        }
        for (int t = 0; t < 2; ++t) {
            for (int i = PerThread - 1; i >= 0; i -= 2) {
                const std::string expected = SlabTestPath(t, i);
                FileEntry& entry = made[t][static_cast<std::size_t>(i)];
                ASSERT_EQ(entry.path(), expected);
                entry.clear();
            }
        }
    });
    freer.join();
}

TEST(FileEntry, LongestPathKeptLongerOneBlank) {
    // The slash counts towards the limit, so this path is exactly MaxPathLength long. One more
    // character gives a blank entry instead of a shortened path, and the set refuses blank
    // entries.
    const std::string longest = "/" + std::string(FileEntry::MaxPathLength - 1, 'X');
    const FileEntry kept = File(longest, 0, 0);
    EXPECT_EQ(kept.path(), longest);
    EXPECT_EQ(kept.foldedKey(), "/" + std::string(FileEntry::MaxPathLength - 1, 'x'));
    EXPECT_TRUE(File(longest + "X", 0, 0).isBlank());
    EntrySet set;
    EXPECT_FALSE(set.Insert(FileEntry()));
}

struct DerivedCase {
    const char* label;
    std::string path;
    std::uint16_t nameOffset;
    std::size_t root;
    std::string name;
    std::string directoryPart;
    std::string relative;
};

class FileEntryDerived : public testing::TestWithParam<DerivedCase> {};

// In "/r/A/z.txt" the offset 5 splits the path into "/r/A/" and "z.txt", and the root length 3
// leaves "A/z.txt". Offsets past the end are pulled back to it: for "abc" with 10 and 9 the name
// and the relative path are empty and the directory part is the whole text.
TEST_P(FileEntryDerived, NameDirectoryPartAndRelativePath) {
    const DerivedCase& c = GetParam();
    const FileEntry entry(c.path, c.nameOffset, 0, 0, 0);
    EXPECT_EQ(entry.name(), c.name);
    EXPECT_EQ(entry.directoryPart(), c.directoryPart);
    EXPECT_EQ(entry.relativePath(c.root), c.relative);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileEntryDerived,
    testing::Values(DerivedCase{"Nested", "/r/A/z.txt", 5, 3, "z.txt", "/r/A/", "A/z.txt"},
                    DerivedCase{"InRoot", "/r/A", 3, 3, "A", "/r/", "A"},
                    DerivedCase{"RootWithoutSlash", "/r/A", 3, 2, "A", "/r/", "/A"},
                    DerivedCase{"NoDirectory", "name", 0, 0, "name", "", "name"},
                    DerivedCase{"OffsetClamped", "abc", 10, 9, "", "abc", ""}),
    [](const testing::TestParamInfo<DerivedCase>& info) { return std::string(info.param.label); });

// The offset is the place after the last slash, so "/" has an empty name at 1 and a path without a
// slash starts its name at 0.
TEST(FileEntry, NameOffsetOfPath) {
    EXPECT_EQ(FileEntry::NameOffsetOf("/r/A/z.txt"), 5);
    EXPECT_EQ(FileEntry::NameOffsetOf("/"), 1);
    EXPECT_EQ(FileEntry::NameOffsetOf("z.txt"), 0);
}

TEST(CompareSortKeys, PairsRelativeKeysAcrossRootsOfOtherLengths) {
    // The Kelvin sign folds from three bytes to one, so the cut in the folded key must be
    // found from the characters, not taken from the byte count of the root.
    const std::string leftRoot = "/\u212A/";
    // The root is 5 bytes long but folds to "/k/", 3 bytes. A cut at 5 in the folded key would
    // leave "b/doc.txt" in place of "sub/doc.txt", and the pair would not match.
    const FileEntry left = File(leftRoot + "Sub/Doc.TXT", 1, 1);
    const FileEntry right = File("/r/sub/doc.txt", 1, 1);
    const FileEntry rightDir = Directory("/r/sub/doc.txt", 1);
    const FileEntry rightOther = File("/r/sub/doc.txt2", 1, 1);
    for (SortMode mode : {SortMode::FullPath, SortMode::FilesFirst}) {
        EXPECT_EQ(engine::CompareSortKeys(left, leftRoot.size(), right, 3, mode), 0);
        EXPECT_LT(engine::CompareSortKeys(left, leftRoot.size(), rightOther, 3, mode), 0);
    }
    EXPECT_EQ(engine::CompareSortKeys(left, leftRoot.size(), rightDir, 3, SortMode::FullPath), 0);
    // A file's files-first key has a space before its name, a directory's does not.
    EXPECT_LT(engine::CompareSortKeys(left, leftRoot.size(), rightDir, 3, SortMode::FilesFirst), 0);
}

struct FlagsCase {
    std::uint32_t left;
    std::uint32_t mirrored;
    engine::Outcome outcome;
};

TEST(CompareFlags, MirrorAndOutcome) {
    using namespace engine;
    // Mirroring swaps newer with older and larger with smaller. When both of a pair are set only
    // one survives, so newer with older gives older, and mirroring again does not bring the input
    // back. The unique flag decides the outcome even beside the parent link, which alone counts as
    // modified.
    const FlagsCase cases[] = {
        {0, 0, Outcome::Identical},
        {CmpNewer, CmpOlder, Outcome::Modified},
        {CmpOlder, CmpNewer, Outcome::Modified},
        {CmpLarger | CmpBytes, CmpSmaller | CmpBytes, Outcome::Modified},
        {CmpSmaller | CmpNewer | CmpAttrs, CmpLarger | CmpOlder | CmpAttrs, Outcome::Modified},
        {CmpNewer | CmpOlder, CmpOlder, Outcome::Modified},
        {CmpLarger | CmpSmaller, CmpSmaller, Outcome::Modified},
        {CmpUnique, CmpUnique, Outcome::Unique},
        {CmpUnique | CmpParentLink, CmpUnique | CmpParentLink, Outcome::Unique},
        {CmpParentLink, CmpParentLink, Outcome::Modified},
    };
    for (const FlagsCase& c : cases) {
        EXPECT_EQ(MirrorFlags(c.left), c.mirrored) << std::hex << c.left;
        EXPECT_EQ(OutcomeOf(c.left), c.outcome) << std::hex << c.left;
        // Both sides of a pair must come to the same outcome, whichever side's flags are asked.
        EXPECT_EQ(OutcomeOf(c.mirrored), c.outcome) << std::hex << c.left;
    }
}

} // namespace
