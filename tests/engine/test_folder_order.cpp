// The set put together from sorted folders against the set built entry by entry, which
// compares whole paths: the same entries in the same order, the same entries dropped.
#include "engine/CaseFold.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/FolderOrder.h"
#include "platform/Types.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using engine::EntrySet;
using engine::FileEntry;
using engine::SortDirection;
using engine::SortMode;
using engine::SortOrder;

// One folder's listing as a walk reads it: the folder's path (ending with '/') and its entries.
struct Listing {
    std::string folder;
    std::vector<FileEntry> entries;
};

// Names that meet at the edges of the orders: case twins, a blank before a name (which the
// files-first key puts there for files), bytes just below and above '/', NFC and NFD spellings
// of one name, a capital outside ASCII, and a byte that is not UTF-8.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = {
        "a",
        "A",
        "a b",
        " a",
        "a-b",
        "a.b",
        "a0",
        "ab",
        "B",
        "b",
        "caf\xc3\xa9",
        "cafe\xcc\x81",
        "\xc3\x89t\xc3\xa9",
        "z",
        "\xc3\xa9t\xc3\xa9",
        "x\xff",
        "X\xfe",
        "\xce\xa3",
        "\xcf\x83",
    };
    return names;
}

// A tree of up to `folders` folders under "/r/", each listing in shuffled order. With `twins`,
// the top folder holds two subfolders whose names differ only in case ("a" and "A"), whose
// entries the order interleaves.
std::vector<Listing> GeneratedTree(std::uint32_t seed, std::size_t folders, bool twins) {
    std::mt19937 random(seed);
    std::vector<Listing> listings;
    std::deque<std::string> pending{"/r/"};
    while (!pending.empty() && listings.size() < folders) {
        Listing listing{pending.front(), {}};
        pending.pop_front();
        std::vector<std::string> names = Names();
        std::shuffle(names.begin(), names.end(), random);
        names.resize(6 + random() % 8);
        const bool top = listings.empty();
        if (twins && top) {
            std::erase_if(names,
                          [](const std::string& name) { return name == "a" || name == "A"; });
            names.insert(names.end(), {"a", "A"});
        }
        std::vector<std::string> subfolders;
        for (const std::string& name : names) {
            const std::string path = listing.folder + name;
            const bool twin = twins && top && (name == "a" || name == "A");
            const bool directory = twin || random() % 3 == 0;
            listing.entries.emplace_back(
                path, static_cast<std::uint16_t>(listing.folder.size()),
                directory ? 0 : random() % 4,
                directory ? platform::attr::Directory : platform::attr::Archive, random() % 4);
            const bool hasTwin =
                std::any_of(subfolders.begin(), subfolders.end(), [&](const std::string& other) {
                    return engine::CompareNoCase(other, path + "/") == 0;
                });
            if (directory && (twin || !hasTwin)) {
                subfolders.push_back(path + "/");
            }
        }
        listings.push_back(std::move(listing));
        pending.insert(pending.end(), subfolders.begin(), subfolders.end());
    }
    return listings;
}

std::vector<std::string> PathsOf(const EntrySet& set) {
    std::vector<std::string> paths;
    for (const FileEntry& entry : set) {
        paths.push_back(entry.path() + (entry.isDirectory() ? " dir" : ""));
    }
    return paths;
}

// Fills the runs of `set` as walkers do, listing after listing spread over `runs` runs, and
// settles it; returns the entries dropped. A listing with `again` set is listed twice.
std::size_t SettledFromRuns(EntrySet& set, SortOrder order, const std::vector<Listing>& tree,
                            std::size_t runs, std::size_t again) {
    set.Clear(order);
    std::vector<EntrySet::Run*> open;
    for (std::size_t i = 0; i < runs; ++i) {
        open.push_back(&set.OpenRun());
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (int times = i == again ? 2 : 1; times > 0; --times) {
            for (const FileEntry& entry : tree[i].entries) {
                open[i % runs]->Append(entry);
            }
        }
    }
    // Some walkers sort their own run, the others leave it to the settling.
    open.front()->Sort();
    std::size_t dropped = 0;
    set.Settle([&dropped](const FileEntry&) { ++dropped; });
    return dropped;
}

std::size_t InsertedOneByOne(EntrySet& set, SortOrder order, const std::vector<Listing>& tree,
                             std::size_t again) {
    set.Clear(order);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (int times = i == again ? 2 : 1; times > 0; --times) {
            for (const FileEntry& entry : tree[i].entries) {
                dropped += set.Insert(entry) ? 0 : 1;
            }
        }
    }
    return dropped;
}

// Each listing sorted as a walker sorts it, the listing `again` once more after the others.
std::vector<std::span<FileEntry>> SortedListings(std::vector<Listing>& tree, std::size_t again,
                                                 SortMode mode) {
    tree.push_back(tree[again]);
    std::vector<std::span<FileEntry>> listings;
    for (Listing& listing : tree) {
        std::stable_sort(listing.entries.begin(), listing.entries.end(),
                         [mode](const FileEntry& a, const FileEntry& b) {
                             return engine::CompareInFolder(a, b, mode) < 0;
                         });
        listings.emplace_back(listing.entries);
    }
    return listings;
}

class FolderOrder : public testing::TestWithParam<SortMode> {};

// The order of whole paths, the first of equal entries kept: the very entry, not a copy.
TEST_P(FolderOrder, SameEntriesInTheOrderOfWholePaths) {
    const SortMode mode = GetParam();
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::vector<Listing> tree = GeneratedTree(seed, 80, false);
        const std::vector<std::span<FileEntry>> listings =
            SortedListings(tree, seed * 7 % tree.size(), mode);
        std::vector<FileEntry*> expected;
        for (const std::span<FileEntry> listing : listings) {
            for (FileEntry& entry : listing) {
                expected.push_back(&entry);
            }
        }
        const auto compare = [mode](const FileEntry* a, const FileEntry* b) {
            return engine::CompareInOrder(*a, *b, mode);
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const FileEntry* a, const FileEntry* b) { return compare(a, b) < 0; });
        std::vector<FileEntry*> expectedDuplicates;
        for (std::size_t i = expected.size(); i-- > 1;) {
            if (compare(expected[i - 1], expected[i]) == 0) {
                expectedDuplicates.push_back(expected[i]);
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        std::vector<FileEntry*> order;
        std::vector<FileEntry*> duplicates;
        ASSERT_TRUE(engine::OrderByFolders(listings, mode, order, duplicates));
        ASSERT_EQ(order.size(), expected.size()) << "seed " << seed;
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(order[i], expected[i]) << "seed " << seed << " at " << i << ": "
                                             << order[i]->path() << " for " << expected[i]->path();
        }
        std::sort(duplicates.begin(), duplicates.end());
        std::sort(expectedDuplicates.begin(), expectedDuplicates.end());
        EXPECT_FALSE(duplicates.empty());
        EXPECT_EQ(duplicates, expectedDuplicates);
    }
}

TEST_P(FolderOrder, RefusesSubfoldersEqualWithoutCase) {
    std::vector<Listing> tree = GeneratedTree(1, 20, true);
    std::vector<FileEntry*> order;
    std::vector<FileEntry*> duplicates;
    EXPECT_FALSE(
        engine::OrderByFolders(SortedListings(tree, 0, GetParam()), GetParam(), order, duplicates));
    EXPECT_TRUE(order.empty());
}

INSTANTIATE_TEST_SUITE_P(PathOrders, FolderOrder,
                         testing::Values(SortMode::FullPath, SortMode::FilesFirst));

class SettledOrder
    : public testing::TestWithParam<std::tuple<SortMode, SortDirection, bool /*twins*/>> {};

TEST_P(SettledOrder, SameEntriesSameOrderAsInsertedOneByOne) {
    const auto [mode, direction, twins] = GetParam();
    const SortOrder order{mode, direction};
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<Listing> tree = GeneratedTree(seed, 60, twins);
        const std::size_t again = seed * 7 % tree.size();
        EntrySet expected;
        const std::size_t expectedDropped = InsertedOneByOne(expected, order, tree, again);
        ASSERT_GT(expectedDropped, 0u);
        for (const std::size_t runs : {1u, 4u}) {
            EntrySet settled;
            const std::size_t dropped = SettledFromRuns(settled, order, tree, runs, again);
            EXPECT_EQ(PathsOf(settled), PathsOf(expected)) << "seed " << seed << ", runs " << runs;
            EXPECT_EQ(dropped, expectedDropped);
            EXPECT_EQ(settled.size(), expected.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, SettledOrder,
                         testing::Combine(testing::Values(SortMode::FullPath, SortMode::FilesFirst,
                                                          SortMode::DateTime, SortMode::FileSize),
                                          testing::Values(SortDirection::Ascending,
                                                          SortDirection::Descending),
                                          testing::Bool()));

} // namespace
